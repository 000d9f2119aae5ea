// The table of subcommand options against what documents them: each
// subcommand's --help, its section of the manual page and its branch of the
// bash completion must name every option of the table by every one of its
// names. The check is run on the tree as it is and on planted faults: an
// option added to the table alone, and an option cut from one document.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/subcommand_table.h"
#include "support/command_outcome.h"

namespace framerun::cli {
namespace {

struct Documents {
    std::map<std::string, std::string> help;  // by subcommand: what --help prints
    std::string manual;                       // man/framerun.1.scd
    std::string completion;                   // completion/framerun
};

std::vector<std::string> Names(std::string_view names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        result.emplace_back(names.substr(start, comma - start));
        start = comma + 1;
    }
    return result;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether text has name as a word of its own: "-q" is in "-q, --quiet" but
// not in "-qx" or "--q".
bool HasWord(const std::string& text, const std::string& name) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !IsNameCharacter(text[at - 1])) &&
            (end == text.size() || !IsNameCharacter(text[end]))) {
            return true;
        }
    }
    return false;
}

// The subcommand's section of the manual: from "## NAME" to the next
// heading.
std::string ManualSection(const std::string& manual, std::string_view name) {
    const std::string heading = "\n## " + std::string(name) + "\n";
    const std::size_t start = manual.find(heading);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = manual.find("\n#", start + heading.size());
    return manual.substr(start, end == std::string::npos ? end : end - start);
}

// The words the completion offers after the subcommand: those of the
// `compgen -W '...'` lists in its branch, from the line "NAME)" to the
// branch of the next subcommand.
std::vector<std::string> CompletionWords(const std::string& completion, std::string_view name) {
    std::vector<std::string> words;
    std::size_t start = std::string::npos;
    std::size_t end = completion.size();
    std::istringstream lines(completion);
    std::size_t offset = 0;
    for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
        const std::size_t first = line.find_first_not_of(' ');
        const std::string label = first == std::string::npos ? "" : line.substr(first);
        const bool isBranch =
            std::any_of(kSubcommands.begin(), kSubcommands.end(),
                        [&](const Subcommand& c) { return label == std::string(c.name) + ")"; });
        if (start == std::string::npos && label == std::string(name) + ")") {
            start = offset;
        } else if (start != std::string::npos && isBranch) {
            end = offset;
            break;
        }
    }
    if (start == std::string::npos) {
        return words;
    }
    const std::string branch = completion.substr(start, end - start);
    static const std::regex kList("compgen -W '([^']*)'");
    for (std::sregex_iterator m(branch.begin(), branch.end(), kList), last; m != last; ++m) {
        std::istringstream list((*m)[1].str());
        for (std::string word; list >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

// Each option name of the table missing from a document, as "convert
// --quiet: not in its --help" (or "not in the manual", "not in the
// completion").
std::vector<std::string> Undocumented(std::span<const Subcommand> table, const Documents& docs) {
    std::vector<std::string> problems;
    for (const Subcommand& command : table) {
        const std::string name(command.name);
        const auto help = docs.help.find(name);
        const std::string section = ManualSection(docs.manual, name);
        const std::vector<std::string> words = CompletionWords(docs.completion, name);
        for (const OptionEntry& option : command.options) {
            for (const std::string& optionName : Names(option.names)) {
                const std::string what = name + " " + optionName + ": not in ";
                if (help == docs.help.end() || !HasWord(help->second, optionName)) {
                    problems.push_back(what + "its --help");
                }
                if (section.find("*" + optionName + "*") == std::string::npos) {
                    problems.push_back(what + "the manual");
                }
                if (std::find(words.begin(), words.end(), optionName) == words.end()) {
                    problems.push_back(what + "the completion");
                }
            }
        }
    }
    return problems;
}

std::string ReadSourceFile(const std::string& path) {
    std::ifstream in(std::string(FRAMERUN_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Documents TreeDocuments() {
    Documents docs;
    for (const Subcommand& command : kSubcommands) {
        const std::string name(command.name);
        docs.help[name] = testkit::RunCommand({name, "--help"}).out;
    }
    docs.manual = ReadSourceFile("man/framerun.1.scd");
    docs.completion = ReadSourceFile("completion/framerun");
    return docs;
}

TEST(OptionDocs, EveryOptionOfTheTableIsInTheHelpTheManualAndTheCompletion) {
    const Documents docs = TreeDocuments();
    EXPECT_EQ(Undocumented(kSubcommands, docs), std::vector<std::string>{});
    // The check reads real text: each document names options.
    EXPECT_TRUE(HasWord(docs.help.at("convert"), "--quiet"));
    EXPECT_NE(ManualSection(docs.manual, "convert").find("*--quiet*"), std::string::npos);
    EXPECT_EQ(CompletionWords(docs.completion, "info"),
              (std::vector<std::string>{"--json", "-h", "--help"}));
}

TEST(OptionDocs, AnOptionPlantedInTheTableAloneIsCaughtInEveryDocument) {
    constexpr std::array kPlantedOptions = {kInfoOptions[0], OptionEntry{"-z,--planted", ""}};
    Subcommand planted = kInfoCommand;
    planted.options = kPlantedOptions;
    const std::array table = {kConvertCommand, planted, kPlayCommand};
    EXPECT_EQ(Undocumented(table, TreeDocuments()),
              (std::vector<std::string>{
                  "info -z: not in its --help", "info -z: not in the manual",
                  "info -z: not in the completion", "info --planted: not in its --help",
                  "info --planted: not in the manual", "info --planted: not in the completion"}));
}

// One option's name cut from one document, wherever it stands there: the
// check names that option and that document alone.
TEST(OptionDocs, AnOptionCutFromOneDocumentIsCaughtThere) {
    const struct {
        const char* document;  // "help" (of the subcommand), "manual" or "completion"
        const char* subcommand;
        const char* cut;      // text taken out of that document, every time it stands
        const char* instead;  // and what stands in its place
        const char* problem;
    } cases[] = {
        {"help", "convert", "-q, --quiet", "-q,        ", "convert --quiet: not in its --help"},
        {"help", "play", "--truecolor", "--true-color", "play --truecolor: not in its --help"},
        {"manual", "sheet", "*--numbers*", "*--number*", "sheet --numbers: not in the manual"},
        {"manual", "sheet", "*--scale*", "*--zoom*", "sheet --scale: not in the manual"},
        {"completion", "sheet", "--scale --numbers", "--scale",
         "sheet --numbers: not in the completion"},
        {"completion", "decode", "--png --first", "--first", "decode --png: not in the completion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document) + ": " + c.cut);
        Documents docs = TreeDocuments();
        const std::string document = c.document;
        std::string& text = document == "help"     ? docs.help.at(c.subcommand)
                            : document == "manual" ? docs.manual
                                                   : docs.completion;
        const std::string cut = c.cut;
        ASSERT_NE(text.find(cut), std::string::npos);
        for (std::size_t at = text.find(cut); at != std::string::npos;
             at = text.find(cut, at + std::string(c.instead).size())) {
            text.replace(at, cut.size(), c.instead);
        }
        EXPECT_EQ(Undocumented(kSubcommands, docs), std::vector<std::string>{c.problem});
    }
}

}  // namespace
}  // namespace framerun::cli
