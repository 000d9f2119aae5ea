// `framerun play` in a real terminal: the built program runs in a detached
// session of a terminal multiplexer, of known size, and the tests read back
// what the terminal shows (cell colours, the alternate screen, the cursor)
// and what the program leaves when it ends. Skipped when the multiplexer is
// not installed.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// What a shell command printed on stdout.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// The terminal multiplexer the tests run the program in (a Debian package,
// listed in tools/install-deps).
constexpr const char* kMultiplexer = "tmux";

bool MultiplexerInstalled() {
    return std::system((std::string("command -v ") + kMultiplexer + " > /dev/null 2>&1").c_str()) ==
           0;
}

// Waits until check holds; a guard against hanging, not a measure of time.
bool WaitUntil(const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
}

// A multiplexer server of its own (a socket named for the test and this process)
// with one window of columns x rows running `framerun ARGS`, then a line
// "exit=CODE" and a long sleep, so that the pane outlives the program. The
// server is killed at the end.
class TerminalRun {
  public:
    TerminalRun(const std::string& name, const std::vector<std::string>& args, int columns = 120,
                int rows = 40)
        : TerminalRun(name, CommandLine(args) + "; echo exit=$?; exec sleep 600", columns, rows) {}
    // The same with any shell command in the window.
    TerminalRun(const std::string& name, const std::string& command, int columns, int rows)
        : socket_("framerun-play-" + name + "-" + std::to_string(::getpid())) {
        Multiplexer("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                    " " + Quoted(command));
        socketPath_ = Show("#{socket_path}");
    }
    // The server leaves its socket behind.
    ~TerminalRun() {
        Multiplexer("kill-server");
        if (!socketPath_.empty()) {
            ::unlink(socketPath_.c_str());
        }
    }

    // `framerun ARGS` as a shell command.
    static std::string CommandLine(const std::vector<std::string>& args) {
        std::string command = Quoted(FRAMERUN_CLI_PATH);
        for (const std::string& arg : args) {
            command += " " + Quoted(arg);
        }
        return command;
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    std::string Multiplexer(const std::string& arguments) const {
        return Output(std::string("env -u TMUX ") + kMultiplexer + " -f /dev/null -L " + socket_ +
                      " " + arguments + " 2>/dev/null");
    }
    // The screen with its colours, one line per row.
    std::string Screen() const { return Multiplexer("capture-pane -e -p"); }
    std::string Show(const std::string& format) const {
        std::string value = Multiplexer("display -p " + Quoted(format));
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }
    void Keys(const std::string& keys) const { Multiplexer("send-keys " + keys); }
    bool WaitForText(const std::string& text) const {
        return WaitUntil([&] { return Screen().find(text) != std::string::npos; });
    }
    // The framerun process: the child of the pane's shell.
    pid_t Program() const {
        const std::string shell = Show("#{pane_pid}");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        pid_t pid = -1;
        children >> pid;
        return pid;
    }

  private:
    std::string socket_;
    std::string socketPath_;
};

// The colours of the upper-half-block cells of a captured screen, by row and
// column: the SGR foreground and background parameters in force ("31",
// "38;2;128;0;0"; "" for the default).
struct CellColours {
    std::string foreground;
    std::string background;
};
using ScreenCells = std::map<std::pair<int, int>, CellColours>;

ScreenCells ParseScreen(const std::string& screen) {
    ScreenCells cells;
    CellColours current;
    int row = 0;
    int column = 0;
    std::size_t i = 0;
    while (i < screen.size()) {
        if (screen[i] == '\n') {
            ++row;
            column = 0;
            ++i;
        } else if (screen.compare(i, 2, "\x1B[") == 0) {
            const std::size_t end = screen.find('m', i);
            std::vector<std::string> params;
            std::string text = screen.substr(i + 2, end - i - 2);
            for (std::size_t at = 0; at <= text.size();) {
                const std::size_t semi = std::min(text.find(';', at), text.size());
                params.push_back(text.substr(at, semi - at));
                at = semi + 1;
            }
            for (std::size_t p = 0; p < params.size(); ++p) {
                const int value = params[p].empty() ? 0 : std::stoi(params[p]);
                if ((value == 38 || value == 48) && p + 4 < params.size() && params[p + 1] == "2") {
                    std::string rgb = params[p] + ";2;" + params[p + 2] + ";" + params[p + 3] +
                                      ";" + params[p + 4];
                    (value == 38 ? current.foreground : current.background) = rgb;
                    p += 4;
                } else if (value == 0) {
                    current = {};
                } else if (value == 39) {
                    current.foreground.clear();
                } else if (value == 49) {
                    current.background.clear();
                } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
                    current.foreground = params[p];
                } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
                    current.background = params[p];
                }
            }
            i = end + 1;
        } else if (screen.compare(i, 3, "\xE2\x96\x80") == 0) {
            cells[{row, column}] = current;
            ++column;
            i += 3;
        } else {
            // One character: a UTF-8 lead byte and its continuation bytes.
            ++i;
            while (i < screen.size() && (static_cast<unsigned char>(screen[i]) & 0xC0) == 0x80) {
                ++i;
            }
            ++column;
        }
    }
    return cells;
}

// 4 x 4 pixels, rows of maroon, navy, red and blue.
Bytes StripedRecord() {
    return testkit::Record(1, {{4, 4}, {1, 4}, {12, 4}, {9, 4}});
}

// A file of solid frames of the colours given, then the striped frame.
Bytes FramesThenStripes(const std::vector<std::uint8_t>& colours) {
    Bytes file = testkit::File(4, 4);
    for (const std::uint8_t c : colours) {
        const Bytes record = testkit::Record(1, {{c, 16}});
        file.insert(file.end(), record.begin(), record.end());
    }
    const Bytes stripes = StripedRecord();
    file.insert(file.end(), stripes.begin(), stripes.end());
    return file;
}

class PlayTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MultiplexerInstalled()) {
            GTEST_SKIP() << kMultiplexer
                         << " is not installed: the real-terminal tests of play are skipped";
        }
    }
    testkit::TempDir dir_;
};

struct ColourCase {
    const char* name;
    std::vector<std::string> options;
    CellColours upper;  // the cell of rows 1 and 2
    CellColours lower;  // the cell of rows 3 and 4
};

TEST_F(PlayTerminal, TheLastFrameShowsItsColoursOnTheAlternateScreen) {
    const std::string file = dir_.Write("a.frn", FramesThenStripes({2, 3}));
    const ColourCase cases[] = {
        {"standard", {}, {"31", "44"}, {"91", "104"}},
        {"truecolor",
         {"--truecolor"},
         {"38;2;128;0;0", "48;2;0;0;128"},
         {"38;2;255;0;0", "48;2;0;0;255"}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"play", "--fps", "5", "--from", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file);
        const TerminalRun run(std::string("colours-") + c.name, args);
        ASSERT_TRUE(run.WaitForText("frame 3/3")) << run.Screen();
        EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "1 0");
        const ScreenCells cells = ParseScreen(run.Screen());
        // 4 cells wide, in the middle of 120 columns; 2 rows.
        EXPECT_EQ(cells.size(), 8u) << run.Screen();
        for (int column = 58; column < 62; ++column) {
            const CellColours& upper = cells.at({0, column});
            EXPECT_EQ(upper.foreground, c.upper.foreground) << column;
            EXPECT_EQ(upper.background, c.upper.background) << column;
            const CellColours& lower = cells.at({1, column});
            EXPECT_EQ(lower.foreground, c.lower.foreground) << column;
            EXPECT_EQ(lower.background, c.lower.background) << column;
        }
        // A key after the end quits.
        run.Keys("x");
        ASSERT_TRUE(run.WaitForText("exit=0")) << run.Screen();
        EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "0 1");
    }
}

TEST_F(PlayTerminal, QuitRestoresTheNormalScreenAndCursor) {
    const std::string file = dir_.Write("a.frn", FramesThenStripes({2, 3, 5}));
    const TerminalRun run("quit", {"play", "--fps", "5", "--loop", file});
    ASSERT_TRUE(run.WaitForText("frame ")) << run.Screen();
    EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "1 0");
    run.Keys("q");
    ASSERT_TRUE(run.WaitForText("exit=0")) << run.Screen();
    EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST_F(PlayTerminal, PausedArrowsStepOneFrameAndRedrawIt) {
    // Frame n is solid colour n (navy, green, teal, maroon, purple).
    Bytes bytes = testkit::File(4, 4);
    for (std::uint8_t c = 1; c <= 5; ++c) {
        const Bytes record = testkit::Record(1, {{c, 16}});
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    const std::string file = dir_.Write("a.frn", bytes);
    const TerminalRun run("step", {"play", "--fps", "2", "--loop", file});
    ASSERT_TRUE(run.WaitForText("frame ")) << run.Screen();
    run.Keys("Space");
    ASSERT_TRUE(run.WaitForText("paused")) << run.Screen();
    std::smatch m;
    std::string screen = run.Screen();
    ASSERT_TRUE(std::regex_search(screen, m, std::regex("frame (\\d)/")));
    const int shown = std::stoi(m[1]);
    const std::string terminalColour[] = {"", "34", "32", "36", "31", "35"};
    const auto check = [&](int frame) {
        ASSERT_TRUE(run.WaitForText("frame " + std::to_string(frame) + "/")) << run.Screen();
        const ScreenCells cells = ParseScreen(run.Screen());
        ASSERT_EQ(cells.size(), 8u);
        for (const auto& [place, colours] : cells) {
            EXPECT_EQ(colours.foreground, terminalColour[frame]) << frame;
        }
    };
    check(shown);
    // One step each way, away from the last frame first.
    const int other = shown < 5 ? shown + 1 : shown - 1;
    run.Keys(shown < 5 ? "Right" : "Left");
    check(other);
    run.Keys(shown < 5 ? "Left" : "Right");
    check(shown);
    run.Keys("Escape");
    ASSERT_TRUE(run.WaitForText("exit=0")) << run.Screen();
}

TEST_F(PlayTerminal, AResizedTerminalIsRefitted) {
    // 200 x 100: 120 x 60 pixels (30 rows) in 120 x 40, 60 x 30 in 60 x 20.
    const std::string file = dir_.Write(
        "a.frn", testkit::OneFrameFile(200, 100, testkit::Record(4, {{10, 10000}, {12, 10000}})));
    const TerminalRun run("resize", {"play", file});
    ASSERT_TRUE(run.WaitForText("frame 1/1")) << run.Screen();
    EXPECT_EQ(ParseScreen(run.Screen()).size(), 120u * 30u);
    run.Multiplexer("resize-window -x 60 -y 20");
    ASSERT_TRUE(WaitUntil([&] { return ParseScreen(run.Screen()).size() == 60u * 15u; }))
        << run.Screen();
    const ScreenCells cells = ParseScreen(run.Screen());
    EXPECT_EQ(cells.at({0, 0}).foreground, "92");
    EXPECT_EQ(cells.at({14, 59}).foreground, "91");
    run.Keys("q");
    ASSERT_TRUE(run.WaitForText("exit=0")) << run.Screen();
}

struct EndingSignalCase {
    const char* name;
    int signal;        // sent to the program with kill, or
    const char* keys;  // typed, for a signal the terminal sends
    int code;          // the exit status the shell shows
};

TEST_F(PlayTerminal, SignalsRestoreTheTerminalAndGiveTheirExitCodes) {
    const std::string file = dir_.Write("a.frn", FramesThenStripes({2, 3, 5}));
    const EndingSignalCase cases[] = {
        {"SIGTERM", SIGTERM, nullptr, 130},
        {"SIGINT", SIGINT, nullptr, 130},
        {"SIGHUP", SIGHUP, nullptr, 129},
        {"Ctrl+C", 0, "C-c", 130},
        // SIGQUIT ends the process as SIGQUIT does: the shell shows 128 + 3.
        {"Ctrl+backslash", 0, "'C-\\'", 131},
        {"SIGUSR1", SIGUSR1, nullptr, 128 + SIGUSR1},
    };
    for (const EndingSignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell outlives the signals the terminal sends its foreground
        // (a trap, which the program does not inherit), and no core file is
        // left by the signals that dump one.
        const TerminalRun run(std::string("signal-") + std::to_string(&c - cases),
                              "trap : INT QUIT; ulimit -c 0; " +
                                  TerminalRun::CommandLine({"play", "--fps", "5", "--loop", file}) +
                                  "; echo exit=$?; exec sleep 600",
                              120, 40);
        ASSERT_TRUE(run.WaitForText("frame ")) << run.Screen();
        EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "1 0");
        if (c.keys != nullptr) {
            run.Keys(c.keys);
        } else {
            const pid_t program = run.Program();
            ASSERT_GT(program, 0);
            ASSERT_EQ(::kill(program, c.signal), 0);
        }
        ASSERT_TRUE(run.WaitForText("exit=" + std::to_string(c.code))) << run.Screen();
        EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "0 1");
    }
}

TEST_F(PlayTerminal, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
    const std::string file = dir_.Write("a.frn", FramesThenStripes({2, 3, 5}));
    // An interactive shell, for job control.
    const TerminalRun run("stop", "bash --norc --noprofile -i", 120, 40);
    ASSERT_TRUE(WaitUntil([&] {
        return run.Screen().find('$') != std::string::npos ||
               run.Screen().find('#') != std::string::npos;
    }));
    run.Keys(Quoted("stty -g > before; " +
                    TerminalRun::CommandLine({"play", "--fps", "5", "--loop", file})) +
             " Enter");
    ASSERT_TRUE(run.WaitForText("frame ")) << run.Screen();
    EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "1 0");
    run.Keys("C-z");
    ASSERT_TRUE(run.WaitForText("Stopped")) << run.Screen();
    EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "0 1");
    run.Keys(Quoted("stty -g > during; cmp before during && echo same-while-stopped") + " Enter");
    ASSERT_TRUE(run.WaitForText("\nsame-while-stopped")) << run.Screen();
    run.Keys("fg Enter");
    ASSERT_TRUE(WaitUntil([&] { return run.Show("#{alternate_on}") == "1"; }));
    ASSERT_TRUE(run.WaitForText("frame ")) << run.Screen();
    EXPECT_EQ(ParseScreen(run.Screen()).size(), 8u) << run.Screen();
    run.Keys("q");
    ASSERT_TRUE(WaitUntil([&] { return run.Show("#{alternate_on}") == "0"; }));
    run.Keys(Quoted("echo exit=$?; stty -g > after; cmp before after && echo same-after") +
             " Enter");
    ASSERT_TRUE(run.WaitForText("\nsame-after")) << run.Screen();
    EXPECT_NE(run.Screen().find("\nexit=0"), std::string::npos) << run.Screen();
    EXPECT_EQ(run.Show("#{cursor_flag}"), "1");
}

TEST_F(PlayTerminal, ADamagedFilePlaysUpToTheProblemThenReportsIt) {
    const std::string file = dir_.Write("broken.frn", testkit::BrokenSampleFile());
    const TerminalRun run("damaged", {"play", "--fps", "5", file});
    ASSERT_TRUE(run.WaitForText("exit=1")) << run.Screen();
    const Bytes bytes = testkit::BrokenSampleFile();
    frame_run::FrameRunReader reader(bytes);
    while (reader.Next()) {
    }
    ASSERT_TRUE(reader.Problem().has_value());
    // The message as `info` gives it, frame 2 and its byte offset included.
    const std::string message = reader.Problem()->Message();
    EXPECT_EQ(message.rfind("frame 2 at byte ", 0), 0u);
    EXPECT_NE(
        run.Multiplexer("capture-pane -J -p").find("framerun: " + file + ": " + message + "\n"),
        std::string::npos)
        << run.Screen();
    EXPECT_EQ(run.Show("#{alternate_on} #{cursor_flag}"), "0 1");
}

}  // namespace
}  // namespace framerun
