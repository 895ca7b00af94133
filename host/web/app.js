// The live panel: renders the state the server pushes, shows every report in
// the log, and sends what the user does as actions. Texts from the component
// are only ever set as text (never as markup).
"use strict";

(function () {
  const token = document.querySelector('meta[name="vorn-token"]').content;
  const $ = (id) => document.getElementById(id);
  const logLimit = 3000;
  // Properties drawn as a visible state.
  const stateProperties = new Set(["statesheet", "state", "status", "alarm"]);
  let current = null;  // the last state

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function showNotice(text) {
    const n = $("notice");
    n.textContent = text;
    n.hidden = !text;
  }

  async function send(action) {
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
      showNotice("The server did not answer: " + e);
      return false;
    }
    if (!answer.ok) showNotice(answer.error || "refused");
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

  // --- the state ----------------------------------------------------------

  function renderPanels(state) {
    const holder = $("panels");
    holder.replaceChildren();
    $("no-panels").hidden = state.panels.length > 0;
    const running = state.session.status === "running" && state.session.script;
    const badges = [];
    for (const panel of state.panels) {
      const card = el("div", "panel");
      card.dataset.panel = panel.id;
      card.append(el("div", "panel-title", panel.title ? panel.title : "panel " + panel.id));
      card.append(el("div", "panel-meta", "panel " + JSON.stringify(panel.id) + " from " + panel.file));
      for (const control of panel.controls) {
        const box = el("div", "control");
        box.dataset.control = control.id;
        box.dataset.enabled = String(control.enabled);
        const head = el("div", "control-head");
        const props = new Map(control.properties.map((p) => [p.name, p.value]));
        const press = el("button", "press", props.has("caption") ? props.get("caption") : control.id);
        press.type = "button";
        press.disabled = !control.enabled || !running;
        press.title = "press " + control.id + (props.has("message") ? " (message " + props.get("message") + ")" : "");
        press.addEventListener("click", () => send({ do: "press", control: control.id }));
        head.append(press);
        head.append(el("span", "control-id", "id " + control.id));
        head.append(el("span", "enabled-word", control.enabled ? "enabled" : "disabled"));
        for (const p of control.properties) {
          if (!stateProperties.has(p.name)) continue;
          const look = lookFor(panel, p.value);
          const badge = el("span", "state", p.value === "" ? "(empty)" : p.value);
          badge.dataset.property = p.name;
          badge.dataset.state = p.value;
          badge.dataset.look = look.from;
          badge.style.backgroundColor = look.colour;
          badge.title = p.name + "=" + p.value;
          if (look.label) badge.append(el("span", "look-label", look.label));
          head.append(badge);
          badges.push(badge);
        }
        box.append(head);
        const table = el("table", "grid properties");
        const body = el("tbody");
        for (const p of control.properties) {
          const row = el("tr");
          row.append(el("td", "", p.name), el("td", "", p.value));
          body.append(row);
        }
        table.append(body);
        box.append(table);
        card.append(box);
      }
      holder.append(card);
    }
    for (const badge of badges) readableText(badge);
  }

  function renderDevices(state) {
    const devices = state.devices;
    const instances = $("instances").tBodies[0];
    instances.replaceChildren();
    for (const i of devices.instances) {
      const row = el("tr");
      row.append(el("td", "", i.name), el("td", "", i.device), el("td", "", i.second === null ? "" : i.second));
      instances.append(row);
    }
    const slots = $("slots").tBodies[0];
    slots.replaceChildren();
    for (const s of devices.slots) {
      const row = el("tr");
      row.dataset.slot = s.device + "." + s.index;
      const input = el("input", "slot-value");
      input.value = s.value;
      input.setAttribute("aria-label", "value of slot " + s.device + "." + s.index);
      const set = el("button", "slot-set", "Change");
      set.type = "button";
      set.title = "the device changes the slot" + (s.registered ? " and reports it" : " (no script registered)");
      set.addEventListener("click", () => send({ do: "change", device: s.device, index: s.index, value: input.value }));
      const valueCell = el("td");
      valueCell.append(input);
      const setCell = el("td");
      setCell.append(set);
      row.append(el("td", "", s.device), el("td", "", s.index), valueCell, setCell);
      slots.append(row);
    }
    const ranges = $("registrations");
    ranges.replaceChildren();
    for (const r of devices.registrations) ranges.append(el("li", "", "device " + r.device + ": " + r.first + ".." + r.last));
    if (!devices.registrations.length) ranges.append(el("li", "empty", "none"));
  }

  function renderLedger(state) {
    const list = $("ledger");
    list.replaceChildren();
    for (const r of state.ledger) {
      list.append(el("li", "", JSON.stringify(r.reply) + " to " + r.command + " (step " + r.line + ")"));
    }
    if (!state.ledger.length) list.append(el("li", "empty", "none"));
  }

  function renderSession(state) {
    const s = state.session;
    const status = $("session-status");
    status.dataset.status = s.status;
    status.textContent = s.status + (s.status === "running" ? (s.script ? "" : ", no script") : "");
    $("session-number").textContent = "session " + s.number;
    const running = s.status === "running";
    $("delete-script").disabled = !running || !s.script;
    $("create-script").disabled = !running || s.script;
    for (const id of ["script-send", "number-send", "data-send", "line-play", "instance-add", "slot-change"]) {
      $(id).disabled = !running;
    }
    const banner = $("banner");
    if (s.status === "crashed" || s.status === "timed out" || s.status === "stopped") {
      const what = s.status === "crashed" ? "The component crashed" : s.status === "timed out" ? "The component timed out"
                                                                   : "The session stopped";
      $("banner-text").textContent = what + ": " + s.error;
      banner.dataset.status = s.status;
      banner.hidden = false;
    } else {
      banner.hidden = true;
    }
  }

  function render(state) {
    current = state;
    renderSession(state);
    renderPanels(state);
    renderDevices(state);
    renderLedger(state);
  }

  // --- the log --------------------------------------------------------------

  function line(className, text) {
    return el("div", className, text);
  }

  function logReport(report) {
    const item = el("li");
    item.dataset.type = report.type;
    const at = report.line !== undefined ? report.line : report.event;
    if (report.type === "event" || report.type === "setup") {
      item.className = report.type;
      item.append(line("step", (at !== undefined ? at + "  " : "") + report.step));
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
    } else if (report.type === "verdict") {
      item.className = "verdict";
      item.dataset.verdict = report.verdict;
      let text = "-- " + report.scenario + ": " + report.verdict;
      if (report.error) text += ": " + report.error;
      if (report.faults) text += " (" + report.faults + " fault" + (report.faults === 1 ? "" : "s") + ")";
      item.append(line("step", text));
      for (const p of report.problems || []) item.append(line("fault", p));
    } else {
      item.append(line("", JSON.stringify(report)));
    }
    const log = $("log");
    const follow = log.scrollTop + log.clientHeight >= log.scrollHeight - 20;
    log.append(item);
    while (log.children.length > logLimit) log.firstElementChild.remove();
    if (follow) log.scrollTop = log.scrollHeight;
  }

  // --- the stream -----------------------------------------------------------

  function connect() {
    const stream = new EventSource("/api/events");
    stream.onmessage = (message) => {
      let object;
      try {
        object = JSON.parse(message.data);
      } catch (e) {
        return;
      }
      if (object.type === "state") render(object);
      else logReport(object);
    };
    stream.onerror = () => {
      if (stream.readyState === EventSource.CLOSED) {
        $("session-status").textContent = "server gone";
        $("session-status").dataset.status = "gone";
      }
    };
  }

  // --- the controls -------------------------------------------------------

  function onSubmit(id, make) {
    $(id).addEventListener("submit", (event) => {
      event.preventDefault();
      const action = make();
      if (action) send(action);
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
    if (n === null) return showNotice("a number is a whole number"), null;
    return { do: "number", number: n };
  });
  onSubmit("data-form", () => ({ do: "data", text: $("data-text").value }));
  onSubmit("instance-form", () => {
    const device = whole("instance-device");
    if (!$("instance-name").value || device === null) return showNotice("an instance needs a name and a device number"), null;
    const action = { do: "instance", name: $("instance-name").value, device: device };
    if ($("instance-second").value.trim() !== "") action.second = whole("instance-second");
    return action;
  });
  onSubmit("slot-form", () => {
    const device = whole("slot-device");
    const index = whole("slot-index");
    if (device === null || index === null) return showNotice("a slot needs a device and an index"), null;
    return { do: "change", device: device, index: index, value: $("slot-value").value };
  });
  onSubmit("line-form", () => ({ do: "line", line: $("line-text").value }));
  $("delete-script").addEventListener("click", () => send({ do: "delete" }));
  $("create-script").addEventListener("click", () => send({ do: "create" }));
  $("restart-session").addEventListener("click", () => send({ do: "restart" }));
  $("banner-restart").addEventListener("click", () => send({ do: "restart" }));

  connect();
})();
