// The live panel: renders the state the server pushes, shows every report in
// the log, and sends what the user does as actions. Texts from the component
// are only ever set as text (never as markup).
//
// Updates patch the page: an element that shows the same thing is kept (with
// its focus, and with a value being typed), only what changed is redrawn.
// The stream reconnects by itself, with a growing pause, and takes the
// token afresh (a server started again has another).
"use strict";

(function () {
  let token = document.querySelector('meta[name="vorn-token"]').content;
  const $ = (id) => document.getElementById(id);
  const logLimit = 3000;
  // Properties drawn as a visible state.
  const stateProperties = new Set(["statesheet", "state", "status", "alarm"]);
  let current = null;  // the last state
  let live = false;    // the stream is open
  let savedSteps = 0;  // the steps of this session when it was last saved
  let savedSession = 0;

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function setText(e, text) {
    const t = String(text);
    if (e.textContent !== t) e.textContent = t;
  }

  // A notice next to what caused it (a form, a row), or under the header.
  function showNotice(text, near) {
    for (const n of document.querySelectorAll(".field-notice")) n.remove();
    const n = $("notice");
    n.hidden = true;
    if (!text) return;
    if (near && near.isConnected) {
      const f = el("div", "field-notice", text);
      f.setAttribute("role", "status");
      near.after(f);
    } else {
      n.textContent = text;
      n.hidden = false;
    }
  }

  async function send(action, near) {
    showNotice("");
    let answer;
    try {
      const response = await fetch("/api/action", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Vorn-Token": token },
        body: JSON.stringify(action),
      });
      answer = await response.json();
    } catch (e) {
      showNotice("The server did not answer: " + e, near);
      return false;
    }
    if (!answer.ok) showNotice(answer.error || "refused", near);
    return !!answer.ok;
  }

  // --- looks ----------------------------------------------------------------

  function hue(text) {
    let h = 0;
    for (let i = 0; i < text.length; ++i) h = (h * 31 + text.charCodeAt(i)) >>> 0;
    return h % 360;
  }

  // A readable look for any state name; the panel file's looks win.
  function defaultLook(state) {
    const s = state.toLowerCase();
    if (s === "" || s.includes("unknown") || s.includes("none")) return { colour: "#8a939c", label: "" };
    if (s.includes("unlock") || s.includes("ok") || s.includes("clear") || s.includes("off") || s.includes("idle")) {
      return { colour: "#2e7d32", label: "" };
    }
    if (s.includes("lock") || s.includes("alarm") || s.includes("fault") || s.includes("error") ||
        s.includes("fail") || s.includes("raised")) {
      return { colour: "#c62828", label: "" };
    }
    if (s.includes("ack") || s.includes("warn")) return { colour: "#b26a00", label: "" };
    return { colour: "hsl(" + hue(s) + ", 45%, 36%)", label: "" };
  }

  function lookFor(panel, state) {
    for (const look of panel.looks || []) {
      if (look.state === state) return { colour: look.colour, label: look.label, from: "file" };
    }
    const d = defaultLook(state);
    d.from = "default";
    return d;
  }

  function readableText(badge) {
    const m = getComputedStyle(badge).backgroundColor.match(/\d+(\.\d+)?/g);
    if (!m) return;
    const [r, g, b] = m.map(Number);
    const luminance = (0.299 * r + 0.587 * g + 0.114 * b) / 255;
    badge.style.color = luminance > 0.6 ? "#111" : "#fff";
  }

  // --- patching -------------------------------------------------------------

  // Makes holder's children show items in order, one element per key: an
  // element already there is kept and updated, a new one made, one no longer
  // shown removed.
  function keyed(holder, items, keyOf, make, update) {
    const old = new Map();
    for (const child of Array.from(holder.children)) {
      if (child.dataset.key !== undefined) old.set(child.dataset.key, child);
      else child.remove();
    }
    let at = holder.firstElementChild;
    for (const item of items) {
      const key = String(keyOf(item));
      let e = old.get(key);
      if (e) old.delete(key);
      else {
        e = make(item);
        e.dataset.key = key;
      }
      update(e, item);
      if (e !== at) holder.insertBefore(e, at);
      else at = at.nextElementSibling;
    }
    for (const e of old.values()) e.remove();
  }

  // Redraws e by draw(e) only when what it shows (its JSON) changed.
  function whenChanged(e, what, draw) {
    const text = JSON.stringify(what);
    if (e.dataset.shows === text) return;
    e.dataset.shows = text;
    draw(e);
  }

  // --- the state ----------------------------------------------------------

  function canAct(state) {
    return live && state && state.session.status === "running";
  }

  function makeControl() {
    const box = el("div", "control");
    const head = el("div", "control-head");
    const press = el("button", "press");
    press.type = "button";
    press.addEventListener("click", () => send({ do: "press", control: box.dataset.control }, box));
    head.append(press, el("span", "control-id"), el("span", "enabled-word"), el("span", "badges"));
    const table = el("table", "grid properties");
    table.append(el("tbody"));
    box.append(head, table);
    return box;
  }

  function updateControl(box, control, panel, running) {
    box.dataset.control = control.id;
    box.dataset.enabled = String(control.enabled);
    const props = new Map(control.properties.map((p) => [p.name, p.value]));
    const press = box.querySelector(".press");
    setText(press, props.has("caption") ? props.get("caption") : control.id);
    // Disabled is disabled: the button cannot be pressed, and says why.
    press.disabled = !control.enabled || !running;
    press.title = "press " + control.id + (props.has("message") ? " (message " + props.get("message") + ")" : "") +
                  (!control.enabled ? ": the control is disabled" : !running ? ": the session does not run" : "");
    setText(box.querySelector(".control-id"), "id " + control.id);
    setText(box.querySelector(".enabled-word"), !control.enabled ? "disabled" : running ? "enabled" : "enabled, not running");
    const shown = control.properties.filter((p) => stateProperties.has(p.name));
    whenChanged(box.querySelector(".badges"), [shown, panel.looks || []], (holder) => {
      holder.replaceChildren();
      for (const p of shown) {
        const look = lookFor(panel, p.value);
        const badge = el("span", "state", p.value === "" ? "(empty)" : p.value);
        badge.dataset.property = p.name;
        badge.dataset.state = p.value;
        badge.dataset.look = look.from;
        badge.style.backgroundColor = look.colour;
        badge.title = p.name + "=" + p.value;
        if (look.label) badge.append(el("span", "look-label", look.label));
        holder.append(badge);
        readableText(badge);
      }
    });
    whenChanged(box.querySelector("tbody"), control.properties, (body) => {
      body.replaceChildren();
      for (const p of control.properties) {
        const row = el("tr");
        row.append(el("td", "", p.name), el("td", "", p.value));
        body.append(row);
      }
    });
  }

  function renderPanels(state) {
    const running = canAct(state) && state.session.script;
    const none = state.panels.length === 0;
    const missing = state.missing_panels || [];
    $("no-panels").hidden = !none || missing.length > 0;
    whenChanged($("missing-panels"), missing, (list) => {
      list.replaceChildren();
      for (const m of missing) list.append(el("li", "", "Panel " + JSON.stringify(m.id) + ": no panel file " + m.file));
      list.hidden = !missing.length;
    });
    $("panels-summary-count").textContent = none ? "none shown" : state.panels.length + " shown";
    keyed($("panels"), state.panels, (p) => p.id, () => {
      const card = el("div", "panel");
      card.append(el("div", "panel-title"), el("div", "panel-meta"), el("div", "controls"));
      return card;
    }, (card, panel) => {
      card.dataset.panel = panel.id;
      setText(card.querySelector(".panel-title"), panel.title ? panel.title : "panel " + panel.id);
      setText(card.querySelector(".panel-meta"), "panel " + JSON.stringify(panel.id) + " from " + panel.file);
      keyed(card.querySelector(".controls"), panel.controls, (c) => c.id, makeControl,
            (box, control) => updateControl(box, control, panel, running));
    });
  }

  function makeSlotRow() {
    const row = el("tr");
    const input = el("input", "slot-value");
    input.autocomplete = "off";
    // What the user types stays until it is sent (or Escape drops it).
    input.addEventListener("input", () => { input.dataset.dirty = "1"; });
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        row.querySelector(".slot-set").click();
      } else if (event.key === "Escape") {
        delete input.dataset.dirty;
        input.value = input.dataset.shown || "";
      }
    });
    const set = el("button", "slot-set", "Change");
    set.type = "button";
    set.addEventListener("click", async () => {
      if (set.disabled) return;
      const [device, index] = row.dataset.slot.split(".").map(Number);
      if (await send({ do: "change", device: device, index: index, value: input.value }, row.closest("table"))) {
        delete input.dataset.dirty;
      }
    });
    const valueCell = el("td");
    valueCell.append(input);
    const setCell = el("td");
    setCell.append(set);
    row.append(el("td", "slot-device"), el("td", "slot-index"), valueCell, setCell);
    return row;
  }

  function renderDevices(state) {
    const devices = state.devices;
    const running = canAct(state);
    whenChanged($("instances").tBodies[0], devices.instances, (instances) => {
      instances.replaceChildren();
      for (const i of devices.instances) {
        const row = el("tr");
        row.append(el("td", "", i.name), el("td", "", i.device), el("td", "", i.second === null ? "" : i.second));
        instances.append(row);
      }
    });
    keyed($("slots").tBodies[0], devices.slots, (s) => s.device + "." + s.index, makeSlotRow, (row, s) => {
      row.dataset.slot = s.device + "." + s.index;
      setText(row.querySelector(".slot-device"), s.device);
      setText(row.querySelector(".slot-index"), s.index);
      const input = row.querySelector(".slot-value");
      input.setAttribute("aria-label", "value of slot " + s.device + "." + s.index);
      input.dataset.shown = s.value;
      if (input.dataset.dirty !== "1" && input.value !== s.value) input.value = s.value;
      input.disabled = !running;
      const set = row.querySelector(".slot-set");
      set.disabled = !running;
      set.title = "the device changes the slot" + (s.registered ? " and reports it" : " (no script registered)");
    });
    whenChanged($("registrations"), devices.registrations, (ranges) => {
      ranges.replaceChildren();
      for (const r of devices.registrations) ranges.append(el("li", "", "device " + r.device + ": " + r.first + ".." + r.last));
      if (!devices.registrations.length) ranges.append(el("li", "empty", "none"));
    });
  }

  function renderHeld(state) {
    const held = state.held || [];
    setText($("held-count"), held.length ? held.length + " held" : "none held");
    $("deliver-held").disabled = !canAct(state) || !state.session.script;
    whenChanged($("held"), held, (list) => {
      list.replaceChildren();
      for (const r of held) {
        list.append(el("li", "", "device " + r.device + " slot " + r.index + " = " + JSON.stringify(r.value) + " (" + r.cause + ")"));
      }
    });
  }

  function renderLedger(state) {
    whenChanged($("ledger"), state.ledger, (list) => {
      list.replaceChildren();
      for (const r of state.ledger) {
        list.append(el("li", "", JSON.stringify(r.reply) + " to " + r.command + " (step " + r.line + ")"));
      }
      if (!state.ledger.length) list.append(el("li", "empty", "none"));
    });
  }

  function renderSession(state) {
    const s = state.session;
    const status = $("session-status");
    status.dataset.status = s.status;
    setText(status, s.status + (s.status === "running" ? (s.script ? "" : ", no script") : ""));
    setText($("session-number"), "session " + s.number + ", " + state.steps + " step" + (state.steps === 1 ? "" : "s"));
    const faults = state.faults || { count: 0, first: "" };
    const pill = $("fault-status");
    pill.hidden = !faults.count;
    setText(pill, faults.count + (faults.count === 1 ? " fault" : " faults"));
    pill.title = faults.first ? "the first: " + faults.first : "";
    if (faults.count) status.dataset.faulted = "";
    else delete status.dataset.faulted;
    const missing = state.missing_panels || [];
    const missingPill = $("missing-status");
    missingPill.hidden = !missing.length;
    setText(missingPill, missing.length === 1 ? "no panel file " + missing[0].file
                                              : missing.length + " panel files missing");
    const build = state.module || {};
    const version = (build.version || []).find((f) => f.name === "FileVersion" || f.name === "ProductVersion");
    setText($("build-info"), build.modified ? "build " + build.modified + (version ? ", " + version.value : "") +
                                                (build.watched ? " (watched)" : "") : "");
    $("build-info").title = build.file ? build.file + ", " + build.size + " bytes" +
                                         (build.version || []).map((f) => "\n" + f.name + "=" + f.value).join("") : "";
    const running = canAct(state);
    $("delete-script").disabled = !running || !s.script;
    $("create-script").disabled = !running || s.script;
    $("assert-state").disabled = !running;
    $("restart-session").disabled = !live;
    $("banner-restart").disabled = !live;
    for (const id of ["script-send", "number-send", "data-send", "line-play", "instance-add", "slot-change"]) {
      $(id).disabled = !running;
    }
    const banner = $("banner");
    if (s.status === "crashed" || s.status === "timed out" || s.status === "stopped") {
      const what = s.status === "crashed" ? "The component crashed" : s.status === "timed out" ? "The component timed out"
                                                                   : "The session stopped";
      setText($("banner-text"), what + ": " + s.error);
      banner.dataset.status = s.status;
      banner.hidden = false;
    } else {
      banner.hidden = true;
    }
    updateSaveLink();
  }

  // --- an opened scenario ---------------------------------------------------

  const breakpoints = new Set();

  function renderScenario(state) {
    const sc = state.scenario;
    const view = $("scenario-view");
    view.hidden = !sc || !sc.lines;
    if (view.hidden) return;
    const running = canAct(state);
    $("scenario-step").disabled = !running || !sc.at;
    $("scenario-run").disabled = !running || !sc.at;
    const failed = sc.lines.filter((l) => l.status === "failed" || l.status === "refused").length;
    const held = sc.lines.filter((l) => l.status === "held").length;
    setText($("scenario-summary"), sc.name + ": " + held + " held, " + failed + " failed" +
                                   (sc.at ? ", next line " + sc.at : ", at the end"));
    keyed($("scenario-lines"), sc.lines, (l) => l.line + ":" + l.text, () => {
      const li = el("li");
      const number = el("button", "lineno");
      number.type = "button";
      number.addEventListener("click", () => {
        const n = Number(li.dataset.line);
        if (breakpoints.has(n)) breakpoints.delete(n);
        else breakpoints.add(n);
        li.dataset.breakpoint = String(breakpoints.has(n));
      });
      const body = el("span", "text");
      body.append(el("span", "source"), el("span", "detail"));
      li.append(number, el("span", "mark"), body);
      return li;
    }, (li, l) => {
      li.dataset.line = l.line;
      li.dataset.kind = l.kind;
      li.dataset.status = l.status;
      li.dataset.next = String(l.line === sc.at && l.kind !== "skip");
      li.dataset.breakpoint = String(breakpoints.has(l.line));
      setText(li.querySelector(".lineno"), l.line);
      li.querySelector(".lineno").title = "a breakpoint on line " + l.line;
      setText(li.querySelector(".source"), l.text);
      const detail = li.querySelector(".detail");
      setText(detail, l.detail && l.status !== "played" ? l.detail : "");
      detail.hidden = !detail.textContent;
    });
    const next = $("scenario-lines").querySelector('li[data-status="failed"], li[data-next="true"]');
    if (next) next.scrollIntoView({ block: "nearest" });
  }

  $("scenario-file").addEventListener("change", async () => {
    const file = $("scenario-file").files[0];
    if (!file) return;
    const text = await file.text();
    if (!askBeforeDiscarding("Open " + file.name)) return;
    breakpoints.clear();
    send({ do: "open", name: file.name, text: text }, $("scenario-file").parentElement);
    $("scenario-file").value = "";
  });
  $("scenario-step").addEventListener("click", () => send({ do: "step" }, $("scenario-summary")));
  $("scenario-run").addEventListener("click", () => send({ do: "run", breakpoints: Array.from(breakpoints) },
                                                          $("scenario-summary")));

  function render(state) {
    current = state;
    if (state.session.number !== savedSession) {
      savedSession = state.session.number;
      savedSteps = 0;
    }
    renderSession(state);
    renderPanels(state);
    renderDevices(state);
    renderLedger(state);
    renderHeld(state);
    renderScenario(state);
  }

  function rerender() {
    if (current) render(current);
  }

  // --- a call in progress -------------------------------------------------

  let busy = null;  // {step, limit, since}
  let busyTimer = 0;

  function showBusy() {
    const b = $("call-progress");
    if (!busy) {
      b.hidden = true;
      return;
    }
    const seconds = (performance.now() - busy.since) / 1000;
    b.hidden = false;
    setText(b, "call in progress: " + busy.step + " · " + seconds.toFixed(1) + " s" +
               (busy.limit ? " of its " + busy.limit + " s limit" : ""));
  }

  function callStarted(report) {
    busy = { step: report.step || "a call", limit: report.limit, since: performance.now() };
    clearInterval(busyTimer);
    busyTimer = setInterval(showBusy, 100);
    showBusy();
  }

  function callEnded() {
    const took = busy ? performance.now() - busy.since : null;
    busy = null;
    clearInterval(busyTimer);
    showBusy();
    return took;
  }

  // --- the log --------------------------------------------------------------

  let lastDuration = null;

  function line(className, text) {
    return el("div", className, text);
  }

  function clock() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, "0");
    return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds()) + "." +
           String(d.getMilliseconds()).padStart(3, "0");
  }

  function logReport(report) {
    const item = el("li");
    item.dataset.type = report.type;
    const at = report.line !== undefined ? report.line : report.event;
    const stamp = el("span", "stamp", clock() + (lastDuration !== null && report.type === "event"
                                                 ? " · " + lastDuration.toFixed(0) + " ms" : ""));
    if (report.type === "event" || report.type === "setup") {
      item.className = report.type;
      const head = line("step", (current ? "s" + current.session.number + ":" : "") +
                                (at !== undefined ? at + "  " : "") + report.step);
      head.prepend(stamp);
      item.append(head);
      for (const call of report.calls || []) {
        item.append(line("call", call.call));
        for (const c of call.commands || []) {
          const text = "-> " + c.text + "    <= " + (c.reply === null ? "null" : JSON.stringify(c.reply)) +
                       (c.note ? "   (" + c.note + ")" : "");
          const row = line("command", text);
          row.dataset.command = c.text;
          item.append(row);
        }
        for (const r of call.releases || []) item.append(line("release", "<- " + r));
        if (call.diagnostics) item.append(line("diagnostics", "!! " + call.diagnostics));
        if (call.returned) item.append(line("returned", call.returned));
      }
      for (const n of report.notes || []) item.append(line("note", ".. " + n));
      for (const w of report.warnings || []) item.append(line("warning", "?? " + w));
      for (const f of report.faults || []) item.append(line("fault", "** FAULT " + f.where + ": " + f.message));
      if ((report.faults || []).length) item.classList.add("has-fault");
      lastDuration = null;
    } else if (report.type === "verdict") {
      item.className = "verdict";
      item.dataset.verdict = report.verdict;
      let text = "-- " + report.scenario + ": " + report.verdict;
      if (report.error) text += ": " + report.error;
      if (report.faults) text += " (" + report.faults + " fault" + (report.faults === 1 ? "" : "s") + ")";
      const head = line("step", text);
      head.prepend(stamp);
      item.append(head);
      for (const p of report.problems || []) item.append(line("fault", p));
    } else if (report.type === "note") {
      item.className = "history";
      item.append(line("note", report.note));
    } else if (report.type === "history") {
      item.className = "history";
      item.append(line("note", "(" + report.skipped + " earlier reports are not shown; the state is whole)"));
    } else {
      item.append(line("", JSON.stringify(report)));
    }
    const log = $("log");
    const follow = log.scrollTop + log.clientHeight >= log.scrollHeight - 20;
    applyFilter(item);
    log.append(item);
    while (log.children.length > logLimit) log.firstElementChild.remove();
    if (follow) log.scrollTop = log.scrollHeight;
  }

  function applyFilter(item) {
    const f = $("log-filter").value.trim().toLowerCase();
    item.hidden = f !== "" && !item.textContent.toLowerCase().includes(f);
  }

  $("log-filter").addEventListener("input", () => {
    for (const item of $("log").children) applyFilter(item);
  });

  // --- the stream -----------------------------------------------------------

  let lastId = 0;
  let pause = 250;
  let ended = false;  // the server said it ends
  let first = true;
  let stream = null;

  function setLink(state, text) {
    const l = $("link-status");
    l.dataset.link = state;
    setText(l, text);
  }

  function retry() {
    const wait = pause;
    pause = Math.min(pause * 2, 4000);
    setLink(ended ? "ended" : "connecting", ended ? "server ended" : "connecting");
    setTimeout(connect, wait);
  }

  function lost() {
    if (stream) stream.close();
    stream = null;
    live = false;
    callEnded();
    rerender();
    retry();
  }

  async function connect() {
    if (!first) {
      // The page's token, taken afresh: a server started again has another,
      // and its reports are counted anew.
      try {
        const page = await fetch("/", { cache: "no-store" });
        const m = (await page.text()).match(/name="vorn-token" content="([0-9a-f]{64})"/);
        if (!page.ok || !m) throw new Error("no page");
        if (m[1] !== token) {
          token = m[1];
          lastId = 0;
          $("log").replaceChildren();
          logReport({ type: "note", note: "a new server" });
        }
      } catch (e) {
        // Nothing answers there: the server has ended (until one starts again).
        if (e instanceof TypeError) ended = true;
        retry();
        return;
      }
    }
    first = false;
    const s = new EventSource("/api/events" + (lastId ? "?after=" + lastId : ""));
    stream = s;
    s.onopen = () => {
      pause = 250;
      ended = false;
      live = true;
      setLink("live", "live");
      rerender();
    };
    s.onmessage = (message) => {
      if (message.lastEventId) lastId = Number(message.lastEventId);
      let object;
      try {
        object = JSON.parse(message.data);
      } catch (e) {
        return;
      }
      if (object.type === "state") render(object);
      else if (object.type === "busy") callStarted(object);
      else if (object.type === "idle") lastDuration = callEnded();
      else if (object.type === "bye") {
        ended = true;
        lost();
      } else logReport(object);
    };
    s.onerror = () => {
      if (stream === s) lost();
    };
  }

  // --- the controls -------------------------------------------------------

  function onSubmit(id, make) {
    const form = $(id);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      if (form.querySelector("button[type=submit]").disabled) return;
      const action = make();
      if (action) send(action, form);
    });
  }

  function whole(id) {
    const text = $(id).value.trim();
    if (!/^-?\d+$/.test(text)) return null;
    return Number(text);
  }

  onSubmit("script-form", () => ({ do: "script", text: $("script-text").value }));
  onSubmit("number-form", () => {
    const n = whole("number-value");
    if (n === null) return showNotice("a number is a whole number", $("number-form")), null;
    return { do: "number", number: n };
  });
  onSubmit("data-form", () => ({ do: "data", text: $("data-text").value }));
  onSubmit("instance-form", () => {
    const device = whole("instance-device");
    if (!$("instance-name").value || device === null) {
      return showNotice("an instance needs a name and a device number", $("instance-form")), null;
    }
    const action = { do: "instance", name: $("instance-name").value, device: device };
    if ($("instance-second").value.trim() !== "") action.second = whole("instance-second");
    return action;
  });
  onSubmit("slot-form", () => {
    const device = whole("slot-device");
    const index = whole("slot-index");
    if (device === null || index === null) return showNotice("a slot needs a device and an index", $("slot-form")), null;
    return { do: "change", device: device, index: index, value: $("slot-value").value };
  });
  onSubmit("line-form", () => ({ do: "line", line: $("line-text").value }));
  $("delete-script").addEventListener("click", () => send({ do: "delete" }));
  $("create-script").addEventListener("click", () => send({ do: "create" }));
  $("assert-state").addEventListener("click", () => send({ do: "assert" }));
  $("deliver-held").addEventListener("click", () => send({ do: "line", line: "deliver" }));

  // Start again discards this session's steps: asked first when some are
  // not saved.
  function askBeforeDiscarding(what) {
    const unsaved = current ? current.steps - Math.max(savedSteps, 1) : 0;
    return unsaved <= 0 || window.confirm(what + "? This session's " + unsaved + " unsaved step" +
                                          (unsaved === 1 ? "" : "s") + " will be lost (Save as scenario keeps them).");
  }

  function startAgain() {
    if (askBeforeDiscarding("Start again")) send({ do: "restart" });
  }
  $("restart-session").addEventListener("click", startAgain);
  $("banner-restart").addEventListener("click", startAgain);

  function updateSaveLink() {
    $("save-scenario").href = "/api/scenario" + ($("save-final").checked ? "?assert=1" : "");
  }
  $("save-final").addEventListener("change", updateSaveLink);
  $("save-scenario").addEventListener("click", () => {
    if (current) savedSteps = current.steps;
  });

  connect();
})();
