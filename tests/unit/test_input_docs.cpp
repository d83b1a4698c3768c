// The README and the manual page name every key, menu entry and drag mode the program has: the
// labels and modes are read from the program itself, and the keys the documents list are checked
// against what the key callbacks actually act on. What the documents say of them is left to people.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_input_fixture.h"

namespace {

using namespace input_test;

std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void addListed(std::set<std::string>& names, const std::string& list) {
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        if (!trim(item).empty())
            names.insert(trim(item));
}

// What a README section names: the first cell of each table row and the bold start of each bullet,
// both split at commas, without backticks.
std::set<std::string> readmeNames(const std::string& heading) {
    const std::vector<std::string> lines = linesOf(VELK_SOURCE_DIR "/README.md");
    std::set<std::string> names;
    bool inside = false;
    for (const std::string& raw : lines) {
        if (raw.rfind("#", 0) == 0) {
            inside = raw == heading;
            continue;
        }
        if (!inside)
            continue;
        std::string line;
        for (char c : raw)
            if (c != '`')
                line += c;
        if (line.rfind("| ", 0) == 0 && line.rfind("| ---", 0) != 0)
            addListed(names, line.substr(2, line.find('|', 2) - 2));
        else if (line.rfind("- **", 0) == 0)
            addListed(names, line.substr(4, line.find("**", 4) - 4));
    }
    EXPECT_FALSE(names.empty()) << "README.md has no section \"" << heading << "\" with a table or a list";
    return names;
}

// What a section of the manual page names: the tags of its .TP and .TQ paragraphs, font macros
// undone and split at commas.
std::set<std::string> manualNames(const std::string& section) {
    const std::vector<std::string> lines = linesOf(VELK_SOURCE_DIR "/packaging/velk.6.in");
    std::set<std::string> names;
    bool inside = false, tagNext = false;
    for (const std::string& line : lines) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + section;
            continue;
        }
        if (!inside)
            continue;
        if (line == ".TP" || line == ".TQ") {
            tagNext = true;
            continue;
        }
        if (!tagNext)
            continue;
        tagNext = false;
        // ".B a b" sets its words apart; ".BR a b" and the like run them together, alternating fonts.
        const size_t space = line.find(' ');
        const std::string macro = line.substr(0, space);
        const bool alternating = macro.size() == 3;
        std::string text, word;
        bool quoted = false, inWord = false;
        auto endWord = [&] {
            if (inWord)
                text += (alternating || text.empty() ? "" : " ") + word;
            word.clear();
            inWord = false;
        };
        for (size_t i = space == std::string::npos ? line.size() : space + 1; i < line.size(); i++) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                endWord();
            } else if (c == '\\' && i + 1 < line.size()) {
                word += line[++i] == '-' ? "-" : "";  // \- is a minus; \c and the like print nothing
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
        }
        endWord();
        addListed(names, text);
    }
    EXPECT_FALSE(names.empty()) << "the manual page has no section " << section << " with tagged paragraphs";
    return names;
}

::testing::AssertionResult named(const std::set<std::string>& names, const std::string& name, const char* where) {
    if (names.count(name))
        return ::testing::AssertionSuccess();
    std::string listed;
    for (const std::string& n : names)
        listed += " [" + n + "]";
    return ::testing::AssertionFailure() << "\"" << name << "\" is missing from " << where << ", which names" << listed;
}

// The keys as the documents name them. The quitting ones end the process, so only the other
// callbacks are probed here (the keyboard tests see those two quit).
struct DocumentedKey {
    const char* name;
    bool special;
    int code;
    bool quits;
};

const DocumentedKey kDocumentedKeys[] = {
    {"Up arrow", true, GLUT_KEY_UP, false},   {"Down arrow", true, GLUT_KEY_DOWN, false},
    {"Left arrow", true, GLUT_KEY_LEFT, false}, {"Right arrow", true, GLUT_KEY_RIGHT, false},
    {"f", false, 'f', false},                 {"l", false, 'l', false},
    {"u", false, 'u', false},                 {"q", false, 'q', true},
    {"Esc", false, 27, true},
};

const DocumentedKey* documented(bool special, int code) {
    for (const DocumentedKey& k : kDocumentedKeys)
        if (k.special == special && k.code == code)
            return &k;
    return nullptr;
}

const char* probing = nullptr;  // the kind of key being pressed, while one is
int probedCode = 0;

// Presses every key code once from a state each documented key changes (lock-on off, ride behind on)
// and lists on stderr each key whose acting disagrees with the table. A key that quits without being
// documented ends this with status 0, and says so; otherwise the exit status counts the disagreements.
[[noreturn]] void probeEveryKey() {
    std::atexit([] {
        if (probing)
            std::fprintf(stderr, "%s key %d quits but is not documented\n", probing, probedCode);
    });
    int wrong = 0;
    for (bool special : {false, true}) {
        for (int code = 0; code < 256; code++) {
            const DocumentedKey* doc = documented(special, code);
            if (doc && doc->quits)
                continue;
            probing = special ? "special" : "character";
            probedCode = code;
            restoreStartState();
            follow = 1;
            const Snapshot before = Snapshot::take();
            if (special)
                dkey(code, 0, 0);
            else
                key(static_cast<unsigned char>(code), 0, 0);
            const bool acts = !before.same(Snapshot::take());
            probing = nullptr;
            if (acts != (doc != nullptr)) {
                std::fprintf(stderr, "%s key %d %s\n", special ? "special" : "character", code,
                             acts ? "acts but is not documented" : "is documented but does nothing");
                wrong++;
            }
        }
    }
    std::fflush(stderr);
    std::exit(100 + wrong);
}

class Documentation : public Input {};

TEST_F(Documentation, TheDocumentedKeysAreTheKeysTheProgramActsOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(probeEveryKey(), ::testing::ExitedWithCode(100), "");
}

TEST_F(Documentation, ReadmeAndManualPageNameEveryKeyMenuEntryAndDragMode) {
    menuCalls.clear();
    menu();
    std::vector<std::string> labels, dragModes;
    void (*building)(int) = nullptr;
    for (const MenuCall& call : menuCalls) {
        if (call.what == "create") {
            building = call.callback;
            continue;
        }
        labels.push_back(trim(call.label));
        // An entry of the camera menu that makes the left button drag the camera names a drag mode.
        if (building != &VCTransMenu || call.what != "entry")
            continue;
        restoreStartState();
        VCTransMenu(call.value);
        if (coordinate == 3)
            dragModes.push_back(trim(call.label));
    }
    ASSERT_FALSE(dragModes.empty()) << "no submenu entry chooses a drag mode: the menu calls were not seen";

    const std::set<std::string> readmeKeys = readmeNames("### Keys"), manualKeys = manualNames("KEYS");
    for (const DocumentedKey& k : kDocumentedKeys) {
        EXPECT_TRUE(named(readmeKeys, k.name, "README.md's Keys table"));
        EXPECT_TRUE(named(manualKeys, k.name, "the manual page's KEYS"));
    }
    const std::set<std::string> readmeMenu = readmeNames("### The menu (right button)"),
                                manualMenu = manualNames("MENU");
    for (const std::string& label : labels) {
        EXPECT_TRUE(named(readmeMenu, label, "README.md's menu tables"));
        EXPECT_TRUE(named(manualMenu, label, "the manual page's MENU"));
    }
    const std::set<std::string> readmeDrags = readmeNames("### Left-button drags"),
                                manualDrags = manualNames("DRAGS");
    for (const std::string& mode : dragModes) {
        EXPECT_TRUE(named(readmeDrags, mode, "README.md's list of drags"));
        EXPECT_TRUE(named(manualDrags, mode, "the manual page's DRAGS"));
    }
}

}  // namespace
