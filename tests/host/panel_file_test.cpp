// The panel file format: what it reads, and each error with its line.
#include <gtest/gtest.h>

#include "models/command_effects.h"
#include "models/panel_model.h"

using namespace vorn_host;

namespace {

// The text mixes the forms a panel file may take: blank lines, comments at the margin and
// indented, properties set off by spaces or a tab, a quoted id with a space in it, and a last line
// that ends in CR LF. If that CR were kept, the last word would read as enabled plus a CR and the
// control line would be refused.
TEST(PanelFile, ReadsControlsAndPropertiesInOrder) {
    const char* text =
        "# comment\n"
        "title \"Two words\"\n"
        "\n"
        "control 1\n"
        "  statesheet=enum_unknown\n"
        "\tcaption=  Lock me  \n"
        "  # an indented comment\n"
        "  empty=\n"
        "control \"alm 2\" disabled\n"
        "  eq=a=b\n"
        "control c enabled\r\n";
    panel_read read = parse_panel_text("p.vorn_ui", text);
    // An ASSERT, since the lines below index into the controls and would read past the end after a
    // failed parse; the parser's own error is printed with it.
    ASSERT_EQ(read.result, panel_read::ok) << read.error;
    const panel& p = read.content;
    EXPECT_EQ(p.title, "Two words");
    ASSERT_EQ(p.controls.size(), 3u);
    const control& one = p.controls[0];
    EXPECT_EQ(one.id, "1");
    // The line for control 1 has no enabled or disabled word, so this checks that a control is
    // enabled unless its line says otherwise.
    EXPECT_TRUE(one.enabled);
    ASSERT_EQ(one.properties.size(), 3u);
    EXPECT_EQ(one.properties[0], (std::pair<std::string, std::string>("statesheet", "enum_unknown")));
    // Spaces after the equals sign belong to the value and spaces at the end of the line do not:
    // "caption=  Lock me  " gives "  Lock me".
    EXPECT_EQ(one.properties[1], (std::pair<std::string, std::string>("caption", "  Lock me")));
    // Nothing after the equals sign is a property with an empty value, kept in the list and not
    // dropped.
    EXPECT_EQ(one.properties[2], (std::pair<std::string, std::string>("empty", "")));
    EXPECT_EQ(p.controls[1].id, "alm 2");
    EXPECT_FALSE(p.controls[1].enabled);
    // Only the first equals sign splits the line, so eq=a=b is the property eq with the value a=b.
    EXPECT_EQ(*p.controls[1].property("eq"), "a=b");
    EXPECT_TRUE(p.controls[2].enabled);
    EXPECT_TRUE(p.controls[2].properties.empty());
}

TEST(PanelFile, ReportsEachErrorWithItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"  a=1\n", "p.vorn_ui:1: a property line must follow a control line"},
        {"control 1\n  nothing\n", "p.vorn_ui:2: expected {property}={value}"},
        {"control 1\n  two words=1\n", "p.vorn_ui:2: a property name is one word"},
        {"control 1\n  =1\n", "p.vorn_ui:2: a property name is one word"},
        {"control 1\n  a=1\n  a=2\n", "p.vorn_ui:3: property a given twice for control 1"},
        {"control 1\ncontrol 1\n", "p.vorn_ui:2: control 1 given twice"},
        {"control\n", "p.vorn_ui:1: expected control {id} [enabled|disabled]"},
        {"control 1 off\n", "p.vorn_ui:1: expected enabled or disabled, found off"},
        {"control 1\ntitle late\n", "p.vorn_ui:2: the title comes before the controls"},
        {"title one\n# c\ntitle two\n", "p.vorn_ui:3: title given twice (first on line 1): a panel has one title"},
        {"title one\ncontrol 1\ntitle two\n", "p.vorn_ui:3: title given twice (first on line 1)"},
        {"control 1\n  a=1\ncontrol 2\n  a=1\n  b=1\n  a=2\n", "p.vorn_ui:6: property a given twice for control 2"},
        {"control 1\ncontrol 2 off\ncontrol 1 off\n", "p.vorn_ui:2: expected enabled or disabled, found off"},
        {"control 1\ncontrol 1 off\n", "p.vorn_ui:2: control 1 given twice"},
        {"title two words\n", "p.vorn_ui:1: expected title {text}"},
        {"\n\nbutton 1\n", "p.vorn_ui:3: unknown line \"button\""},
        {"control \"open\n", "p.vorn_ui:1: missing closing \""},
        {"state short\n", "p.vorn_ui:1: expected state {name} colour {colour} [label {text}]"},
        {"state a color red\n", "p.vorn_ui:1: expected state {name} colour {colour} [label {text}]"},
        {"state \"\" colour red\n", "p.vorn_ui:1: a state's name is not empty"},
        {"control 1\nstate a colour red;background:url(x)\n",
         "p.vorn_ui:2: expected a colour (#rgb, #rrggbb or a name of letters), found \"red;background:url(x)\""},
        {"state a colour #12345\n", "p.vorn_ui:1: expected a colour (#rgb, #rrggbb or a name of letters), found \"#12345\""},
        {"state a colour #ggg\n", "p.vorn_ui:1: expected a colour"},
        {"state a colour #\n", "p.vorn_ui:1: expected a colour"},
        {"state a colour red2\n", "p.vorn_ui:1: expected a colour"},
        {"state a colour red labels b\n", "p.vorn_ui:1: expected label {text} after the colour, found \"labels\""},
        {"state a colour red label\n", "p.vorn_ui:1: expected label {text} after the colour, found \"label\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        panel_read read = parse_panel_text("p.vorn_ui", c.text);
        EXPECT_EQ(read.result, panel_read::malformed);
        // rfind from position 0 can match only at the start, so each expected text is a prefix of
        // the error. That lets some rows give just "expected a colour" and leave the rest of the
        // message open.
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << read.error;
    }
}

// State lines give looks: at the top level anywhere, quoted names and
// labels, a later line for a state replacing an earlier one; an indented
// "state=" stays a property, and files without state lines have no looks.
TEST(PanelFile, StateLinesGiveLooks) {
    // Four state lines make three looks: the second dest_locked line takes over the entry at index
    // 0, so the order stays that of first appearance. Its unquoted label of several words is
    // joined with single spaces, "locked  by  hand" becoming "locked by hand".
    const char* text =
        "# looks\n"
        "title \"Router lock\"\n"
        "state dest_locked colour #c62828 label Locked\n"
        "state dest_unlocked colour green\n"
        "state \"two words\" colour #0A0 label \"held, by hand\"\n"
        "control 1\n"
        "  state=not a look\n"
        "  statesheet=enum_unknown\n"
        "state dest_locked colour #a00 label locked  by  hand\n"
        "control 2\n";
    panel_read read = parse_panel_text("p.vorn_ui", text);
    ASSERT_EQ(read.result, panel_read::ok) << read.error;
    const std::vector<state_look>& looks = read.content.looks;
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0].state, "dest_locked");
    EXPECT_EQ(looks[0].colour, "#a00");
    EXPECT_EQ(looks[0].label, "locked by hand");
    EXPECT_EQ(looks[1].state, "dest_unlocked");
    EXPECT_EQ(looks[1].colour, "green");
    // The label is optional, and a state line without one leaves it empty.
    EXPECT_EQ(looks[1].label, "");
    EXPECT_EQ(looks[2].state, "two words");
    EXPECT_EQ(looks[2].label, "held, by hand");
    ASSERT_EQ(read.content.controls.size(), 2u);
    EXPECT_EQ(*read.content.controls[0].property("state"), "not a look");

    panel_read plain = parse_panel_text("q.vorn_ui", "control 1\n  statesheet=enum_unknown\n");
    ASSERT_EQ(plain.result, panel_read::ok) << plain.error;
    EXPECT_TRUE(plain.content.looks.empty());
}

// Each line is checked in constant time: a panel of 200 000 controls parses
// at once, and so does a control of 50 000 properties, its duplicate at the
// very end still found with its line.
TEST(PanelFile, LargePanelsParseInLinearTime) {
    const int controls = 200000;
    std::string text = "title big\n";
    // Ids and captions carry the same number, so the last control must be c199999 with caption
    // 199999. Comparing each new id with all those before it would take about 20 billion
    // comparisons here.
    for (int i = 0; i < controls; ++i) text += "control c" + std::to_string(i) + "\n  caption=" + std::to_string(i) + "\n";
    panel_read read = parse_panel_text("big.vorn_ui", text);
    ASSERT_EQ(read.result, panel_read::ok) << read.error;
    ASSERT_EQ(read.content.controls.size(), static_cast<size_t>(controls));
    EXPECT_EQ(read.content.controls.back().id, "c" + std::to_string(controls - 1));
    EXPECT_EQ(*read.content.controls.back().property("caption"), std::to_string(controls - 1));

    const int properties = 50000;
    std::string many = "control many\n";
    for (int i = 0; i < properties; ++i) many += "  p" + std::to_string(i) + "=v\n";
    panel_read twice = parse_panel_text("many.vorn_ui", many + "  p17=w\n");
    EXPECT_EQ(twice.error, "many.vorn_ui:" + std::to_string(properties + 2) + ": property p17 given twice for control many");
}

// Missing is a result of its own, apart from malformed. The folder is tried as well because on
// Linux a folder can be opened for reading and fails only when it is read, so a successful open
// does not prove there is a file.
TEST(PanelFile, MissingFileAndFolderAreMissing) {
    EXPECT_EQ(read_panel_file("/no/such/file.vorn_ui").result, panel_read::missing);
    EXPECT_EQ(read_panel_file("/").result, panel_read::missing);
}

TEST(PanelModel, ShowingAgainReplacesThePanel) {
    panel_model model;
    panel a;
    a.id = "1";
    // The braces fill id, enabled and properties by position, so a new field placed among them in
    // control would shift these values.
    a.controls.push_back(control{"x", true, {}});
    model.show(a);
    panel b;
    b.id = "2";
    // A second panel is shown in between so that replacing in place can be told from removing and
    // appending: panel 1 must still be at index 0 afterwards.
    model.show(b);
    a.controls.clear();
    model.show(a);
    ASSERT_EQ(model.panels().size(), 2u);
    EXPECT_EQ(model.panels()[0].id, "1");
    EXPECT_TRUE(model.panels()[0].controls.empty());
}

// TG and XI answers straight from the model.
TEST(HostCommands, AnswersFromThePanelModel) {
    panel_model panels;
    device_model devices;
    panel p = parse_panel_text("p", "control alm_1\n  value=1\n  alarm=\ncontrol x\ncontrol alm_2\n").content;
    // The id is set by hand after parsing; it is the '1' by which the commands below find the
    // panel.
    p.id = "1";
    panels.show(p);
    // A null reply and an empty one differ: x has no properties, so asking for all of them answers
    // "", while an unknown property or panel gets no reply at all, though must_return is still
    // true. The cases share one model and their order matters: TP gives x a property, so it has to
    // come after the TG that expects x to have none.
    const struct {
        const char* command;
        const char* reply;  // null: none
        bool returns;
    } cases[] = {
        {"TG '1' 'alm_1' 'value'", "value=1", true},
        {"TG '1' 'alm_1' 'all'", "value=1,alarm=", true},
        {"TG '1' 'x' 'all'", "", true},
        {"TG '1' 'alm_1' 'nope'", nullptr, true},
        {"TG '2' 'alm_1' 'value'", nullptr, true},
        {"XI '1' 'alm_'", "alm_1,alm_2", true},
        {"XI '1' ''", "alm_1,x,alm_2", true},
        {"XI '1' 'q'", "", true},
        {"XI '2' 'alm_'", nullptr, true},
        {"CE '1' 'x'", nullptr, false},
        {"TP 'a=b=c' '1' 'x'", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        command_parse parsed = parse_host_command(c.command);
        ASSERT_TRUE(parsed.ok);
        command_outcome out = carry_out(parsed.command, panels, devices);
        // This must hold before the reply is dereferenced below, as an outcome without a reply has
        // no text to compare.
        ASSERT_EQ(out.reply.has_value(), c.reply != nullptr);
        if (c.reply) {
            EXPECT_EQ(*out.reply, c.reply);
        }
        EXPECT_EQ(out.must_return, c.returns);
    }
    // The TP case changed the model itself: 'a=b=c' is split at its first equals sign into a and
    // b=c. It also shows that the CE case before it left control x in the panel.
    EXPECT_EQ(*panels.find("1")->find("x")->property("a"), "b=c");
}

}  // namespace
