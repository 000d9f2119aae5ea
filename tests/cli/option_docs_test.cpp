// The table of subcommand options against what documents them: each
// subcommand's --help, its section of the manual page and its branch of the
// bash completion must name every option of the table by every one of its
// names; the help and the manual must name an option's value as the table
// does ("--size WxH", "*--size* _WxH_") and every value of a fixed set (the
// library's lists: the dither modes, the palette's colour names), and the
// completion, run in bash, must offer exactly those values after the option,
// and no file after any other option with a value. The options of the
// program that a help lists (convert's -h and --version) are held to that
// help, the manual's GLOBAL OPTIONS and the completion of the first word.
// The check is run on the tree as it is and on planted faults: an option or
// a value added to the table alone, and an option or a value cut from one
// document.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/subcommand_table.h"
#include "support/command_outcome.h"
#include "support/temp_dir.h"

namespace framerun::cli {
namespace {

struct Documents {
    std::map<std::string, std::string> help;  // by subcommand: what --help prints
    std::string manual;                       // man/framerun.1.scd
    std::string completion;                   // completion/framerun
};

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

// The manual's section of the program's own options.
std::string GlobalSection(const std::string& manual) {
    const std::string heading = "\n# GLOBAL OPTIONS\n";
    const std::size_t start = manual.find(heading);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = manual.find("\n#", start + heading.size());
    return manual.substr(start, end == std::string::npos ? end : end - start);
}

// What the completion offers for each of lines, the words after "framerun"
// with the one being completed last: bash sources the completion in an empty
// folder but for a file named kOperandFile, and runs it for each line.
constexpr const char* kOperandFile = "operand-file";
std::vector<std::vector<std::string>> Completions(
    const std::string& completion, const std::vector<std::vector<std::string>>& lines) {
    const testkit::TempDir dir;
    std::ofstream(dir.FilePath("completion")) << completion;
    const std::filesystem::path work = dir.Path() / "work";
    std::filesystem::create_directory(work);
    std::ofstream(work / kOperandFile) << "";
    std::ostringstream script;
    script << ". " << dir.FilePath("completion") << "\ncd " << work << " || exit 1\n";
    for (const std::vector<std::string>& line : lines) {
        script << "COMP_WORDS=(framerun";
        for (const std::string& word : line) {
            script << " '" << word << "'";
        }
        script << "); COMP_CWORD=" << line.size()
               << "; COMPREPLY=(); _framerun; echo \"${COMPREPLY[*]}\"\n";
    }
    std::ofstream(dir.FilePath("run")) << script.str();
    std::vector<std::vector<std::string>> offered;
    const std::string command = "bash " + dir.FilePath("run") + " 2>/dev/null";
    FILE* const pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    for (int c; pipe != nullptr && (c = std::fgetc(pipe)) != EOF;) {
        output += static_cast<char>(c);
    }
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << command;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        offered.emplace_back(std::istream_iterator<std::string>(words),
                             std::istream_iterator<std::string>());
    }
    EXPECT_EQ(offered.size(), lines.size()) << output;
    offered.resize(lines.size());
    return offered;
}

// "--size WxH" in a help, "*--size* _WxH_" in the manual.
std::string HelpLabel(const OptionEntry& option) {
    return LongName(option) + " " + std::string(option.valueName);
}
std::string ManualLabel(const OptionEntry& option) {
    return "*" + LongName(option) + "* _" + std::string(option.valueName) + "_";
}

// The problems of one row of a subcommand (or of the program's own, when
// name is empty) in its help, its manual section and what its completion
// offers after it.
void CheckRow(const std::string& name, const OptionEntry& option, bool described,
              const std::string& help, const std::string& section,
              const std::vector<std::string>& words, const std::vector<std::string>& after,
              std::vector<std::string>& problems) {
    const std::string who = name.empty() ? "framerun" : name;
    // The name of the value is looked for only where the option's names are.
    bool inHelp = true;
    bool inManual = true;
    for (const std::string& optionName : NamesOf(option)) {
        const std::string what = who + " " + optionName + ": not in ";
        if (!HasWord(help, optionName)) {
            problems.push_back(what + "its --help");
            inHelp = false;
        }
        if (section.find("*" + optionName + "*") == std::string::npos) {
            problems.push_back(what + "the manual");
            inManual = false;
        }
        if (std::find(words.begin(), words.end(), optionName) == words.end()) {
            problems.push_back(what + "the completion");
        }
    }
    if (!option.TakesValue()) {
        return;
    }
    const std::string what = who + " " + LongName(option) + ": ";
    if (described && inHelp && help.find("  " + HelpLabel(option) + " ") == std::string::npos) {
        problems.push_back(what + "'" + HelpLabel(option) + "' not in its --help");
    }
    if (inManual && section.find(ManualLabel(option)) == std::string::npos) {
        problems.push_back(what + "'" + ManualLabel(option) + "' not in the manual");
    }
    std::vector<std::string> values;
    for (const OptionValue& value : option.values) {
        const std::string valueName(value.name);
        values.push_back(valueName);
        if (described && !HasWord(help, valueName)) {
            problems.push_back(what + "value " + valueName + " not in its --help");
        }
        if (described && !HasWord(section, valueName)) {
            problems.push_back(what + "value " + valueName + " not in the manual");
        }
        if (std::find(after.begin(), after.end(), valueName) == after.end()) {
            problems.push_back(what + "value " + valueName + " not in the completion");
        }
    }
    for (const std::string& word : after) {
        if (std::find(values.begin(), values.end(), word) == values.end()) {
            problems.push_back(what + "the completion offers " + word + " after it");
        }
    }
}

// Each option name of the table missing from a document, as "convert
// --quiet: not in its --help" (or "not in the manual", "not in the
// completion"), and each value's name or value missing, or offered by the
// completion where none is, as "import --dither: value ordered not in the
// completion".
std::vector<std::string> Undocumented(std::span<const Subcommand> table, const Documents& docs) {
    // What the completion offers after each option with a value, and for
    // the options of each subcommand and of the program.
    std::vector<std::vector<std::string>> lines;
    for (const Subcommand& command : table) {
        for (const OptionEntry& option : command.options) {
            if (option.TakesValue()) {
                lines.push_back({std::string(command.name), LongName(option), ""});
            }
        }
    }
    lines.push_back({"-"});
    const std::vector<std::vector<std::string>> offered = Completions(docs.completion, lines);
    std::size_t next = 0;
    std::vector<std::string> problems;
    for (const Subcommand& command : table) {
        const std::string name(command.name);
        const auto found = docs.help.find(name);
        const std::string help = found == docs.help.end() ? "" : found->second;
        const std::string section = ManualSection(docs.manual, name);
        const std::vector<std::string> words = CompletionWords(docs.completion, name);
        for (std::size_t i = 0; i < command.options.size(); ++i) {
            const OptionEntry& option = command.options[i];
            // Rows the help only names are described by another subcommand,
            // whose own rows check them.
            const bool described = i < command.help.listed;
            CheckRow(name, option, described, help, section, words,
                     option.TakesValue() ? offered[next++] : std::vector<std::string>{}, problems);
        }
        for (const OptionEntry& option : command.help.programOptions) {
            CheckRow("", option, true, help, GlobalSection(docs.manual), offered.back(), {},
                     problems);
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
    // And bash runs the completion: the values after --dither, none after
    // --size, the program's options first.
    EXPECT_EQ(
        Completions(docs.completion,
                    {{"import", "--dither", ""}, {"import", "--size", ""}, {"import", ""}, {"-"}}),
        (std::vector<std::vector<std::string>>{
            {"none", "ordered", "diffusion"}, {}, {kOperandFile}, {"-h", "--help", "--version"}}));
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

// A value a list of the library has and the documents lack: planted in
// the table's --dither row alone, it is caught in the help, the manual and
// the completion.
TEST(OptionDocs, AValuePlantedInTheTableAloneIsCaughtInEveryDocument) {
    constexpr std::array kPlantedValues = {kDitherValues[0], kDitherValues[1], kDitherValues[2],
                                           OptionValue{"sparkle", "a planted mode"}};
    OptionEntry dither = kDitherOption;
    dither.values = kPlantedValues;
    const std::array options = {dither};
    Subcommand planted = kImportCommand;
    planted.options = options;
    planted.help.listed = options.size();
    EXPECT_EQ(Undocumented(std::array{planted}, TreeDocuments()),
              (std::vector<std::string>{"import --dither: value sparkle not in its --help",
                                        "import --dither: value sparkle not in the manual",
                                        "import --dither: value sparkle not in the completion"}));
}

// A value, a value's name or an option with a value cut from one document:
// the check names what is missing there.
TEST(OptionDocs, AValueCutFromOneDocumentIsCaughtThere) {
    const struct {
        const char* document;  // "help" (of the subcommand), "manual" or "completion"
        const char* subcommand;
        const char* cut;      // text taken out of that document, every time it stands
        const char* instead;  // and what stands in its place
        std::vector<std::string> problems;
    } cases[] = {
        {"help",
         "convert",
         "diffusion",
         "dispersion",
         {"convert --dither: value diffusion not in its --help"}},
        {"help",
         "import",
         "fuchsia",
         "pink",
         {"import --background: value fuchsia not in its --help"}},
        {"help",
         "import",
         "--size WxH",
         "--size SIZE",
         {"import --size: '--size WxH' not in its --help"}},
        {"manual",
         "",
         "diffusion",
         "dispersion",
         {"convert --dither: value diffusion not in the manual",
          "import --dither: value diffusion not in the manual"}},
        {"manual",
         "",
         "*--fps* _N_",
         "*--fps* _RATE_",
         {"import --fps: '*--fps* _N_' not in the manual",
          "play --fps: '*--fps* _N_' not in the manual",
          "dos --fps: '*--fps* _N_' not in the manual"}},
        // The values of --dither and of --background are completed for
        // convert, import and play from one list each.
        {"completion",
         "",
         "'none ordered diffusion'",
         "'none ordered'",
         {"convert --dither: value diffusion not in the completion",
          "import --dither: value diffusion not in the completion",
          "play --dither: value diffusion not in the completion"}},
        {"completion",
         "",
         "lime aqua",
         "aqua",
         {"convert --background: value lime not in the completion",
          "import --background: value lime not in the completion",
          "play --background: value lime not in the completion"}},
        // A value no longer known for one: the next word is taken for an
        // operand.
        {"completion",
         "",
         "--fps | --from | --size",
         "--fps | --size",
         {"play --from: the completion offers operand-file after it"}},
        {"completion",
         "",
         "'-h --help --version'",
         "'-h --help'",
         {"framerun --version: not in the completion"}},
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
        EXPECT_EQ(Undocumented(kSubcommands, docs), c.problems);
    }
}

// Every option with a value, given last without it, is told what it needs
// in the words of its row.
TEST(OptionDocs, EveryOptionWithAValueGivenWithoutOneSaysWhatItNeeds) {
    for (const Subcommand& command : kSubcommands) {
        for (const OptionEntry& option : command.options) {
            if (!option.TakesValue()) {
                continue;
            }
            const std::string name = LongName(option);
            SCOPED_TRACE(std::string(command.name) + " " + name);
            const testkit::CommandOutcome r =
                testkit::RunCommand({std::string(command.name), name});
            EXPECT_EQ(r.code, kExitUsage);
            EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                      "framerun: option " + name + " needs " + NeedsOf(option));
        }
    }
    // The words themselves, one from a row's needs and one made of its
    // values.
    EXPECT_EQ(NeedsOf(kDecodeOptions[0]), "a frame number");
    EXPECT_EQ(NeedsOf(kDitherOption), "none, ordered or diffusion");
}

}  // namespace
}  // namespace framerun::cli
