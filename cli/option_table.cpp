/*
 * Turns entries of the option table into text: the aligned rows of a help screen, and the phrases
 * with which problems name options and values. For a row, the names are split at commas, joined
 * into a label and padded to the column. The marks in the help are replaced by the values first
 * and the result is broken into lines after, so widths count what is really shown. No state is
 * kept between calls, and the strings returned own their text.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <utility>

namespace framerun::cli {

namespace {

// The longest line of help left as it is written; a longer one, such as a
// list of values, is broken at spaces into lines of at most kBreakWidth.
constexpr std::size_t kScreenWidth = 80;
constexpr std::size_t kBreakWidth = 78;

// "a, b, c", or with last "a, b or c"; each value with its description, the
// default one marked.
std::string ValueList(const OptionEntry& option, std::string_view last) {
    std::string list;
    for (std::size_t i = 0; i < option.values.size(); ++i) {
        const OptionValue& value = option.values[i];
        if (i > 0) {
            list += i + 1 == option.values.size() ? last : ", ";
        }
        list += value.name;
        if (!value.description.empty()) {
            list += " (" + std::string(value.description);
            // The mark goes inside the parentheses, so a default value without a description is
            // listed by its name alone.
            list += value.name == option.defaultValue ? ", default)" : ")";
        }
    }
    return list;
}

// line with every mark of values in it replaced.
std::string Expanded(std::string line, const OptionEntry& option) {
    for (const auto& [mark, last] :
         {std::pair<std::string_view, std::string_view>{"{values}", ", "},
          {"{one of values}", " or "}}) {
        for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
            const std::string list = ValueList(option, last);
            line.replace(at, mark.size(), list);
            // Goes on after the inserted list, so a mark spelled in a value's description is not
            // replaced by itself over and over.
            at += list.size();
        }
    }
    return line;
}

// text after a start of indent columns (the first line after the names,
// which take first columns), its lines broken where they would not fit,
// every line but the first indented.
std::string Lines(std::string_view text, std::size_t first, std::size_t indent) {
    std::string lines;
    std::size_t used = first;
    while (true) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // With 20 columns used, a line of 60 characters stays as written; one of 61 is broken, its
        // words then kept within 78 columns.
        if (used + line.size() <= kScreenWidth) {
            lines += line;
        } else {
            std::size_t width = used;
            bool started = false;
            for (std::size_t start = 0; start < line.size();) {
                const std::size_t space = std::min(line.find(' ', start), line.size());
                const std::string_view word = line.substr(start, space - start);
                // No break comes before the first word of a line, so a word too long for the width
                // goes out whole rather than after an empty line.
                if (started && width + 1 + word.size() > kBreakWidth) {
                    lines += '\n';
                    lines.append(indent, ' ');
                    width = indent;
                    started = false;
                }
                if (started) {
                    lines += ' ';
                }
                lines += word;
                width += (started ? 1 : 0) + word.size();
                started = true;
                start = space + 1;
            }
        }
        // The last line gets its newline too, so OptionRows can append row after row, even for
        // empty help.
        lines += "\n";
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
        lines.append(indent, ' ');
        used = indent;
    }
}

}  // namespace

// Text without a comma is one name, so the result has at least one element: an empty string for
// empty names.
std::vector<std::string> NamesOf(const OptionEntry& option) {
    std::vector<std::string> names;
    std::string_view rest = option.names;
    while (true) {
        const std::size_t comma = rest.find(',');
        names.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) {
            return names;
        }
        rest.remove_prefix(comma + 1);
    }
}

std::string LongName(const OptionEntry& option) {
    std::string longest;
    for (std::string& name : NamesOf(option)) {
        // Strictly longer, so the first of equally long names stays.
        if (name.size() > longest.size()) {
            longest = std::move(name);
        }
    }
    return longest;
}

std::string OneOf(std::span<const OptionValue> values) {
    std::string list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            list += i + 1 == values.size() ? " or " : ", ";
        }
        list += values[i].name;
    }
    return list;
}

std::string NeedsOf(const OptionEntry& option) {
    return option.needs.empty() ? OneOf(option.values) : std::string(option.needs);
}

std::string NamesTogether(std::span<const OptionEntry> options) {
    std::string names;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) {
            names += i + 1 == options.size() ? " and " : ", ";
        }
        names += LongName(options[i]);
    }
    return names;
}

std::string OptionRows(std::span<const OptionEntry> options, std::size_t column) {
    std::string rows;
    for (const OptionEntry& option : options) {
        std::string label = "  ";
        for (const std::string& name : NamesOf(option)) {
            if (label.size() > 2) {
                label += ", ";
            }
            label += name;
        }
        if (option.TakesValue()) {
            label += ' ';
            label += option.valueName;
        }
        // With column 20, "  -q, --quiet" takes 13 columns and gets 7 spaces; a label of 20 or
        // more gets 2. The padded size is where the first line of help starts, which may lie
        // beyond column.
        label.append(label.size() < column ? column - label.size() : 2, ' ');
        rows += label;
        rows += Lines(Expanded(std::string(option.help), option), label.size(), column);
    }
    return rows;
}

}  // namespace framerun::cli
