// What a clip may open: its own file, as a file whatever its name says, or
// the pictures of one image sequence; never an address, another protocol, a
// file a playlist or a list names, nor the output; a wait for input that a
// stop request ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/clip/clip_reader.h"
#include "framerun/unique_fd.h"
#include "support/clips.h"
#include "support/temp_dir.h"

namespace framerun::clip {
namespace {

// The message of the ClipError that opening path raises, or "opened".
std::string OpenMessage(const std::string& path, const ClipOptions& options = {}) {
    try {
        ClipReader reader(path, options);
        std::vector<std::uint8_t> rgb;
        while (reader.Next(rgb)) {
        }
        return "opened";
    } catch (const ClipError& e) {
        return e.what();
    }
}

// A TCP listener on the loopback address; whether anyone connected.
class Listener {
  public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_.Get(), 4) != 0 ||
            ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        port_ = ntohs(address.sin_port);
    }
    int Port() const { return port_; }
    bool Connected() const {
        const UniqueFd peer(::accept(fd_.Get(), nullptr, nullptr));
        return peer.Valid();
    }

  private:
    UniqueFd fd_;
    int port_ = 0;
};

// INPUT names a file: no protocol, URL or list of files in the name is
// followed, and nothing connects anywhere.
TEST(ClipOpening, AnInputIsAFileWhateverItsNameSays) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.3:size=32x24:rate=10 -pix_fmt yuv420p "
                        "clip.mp4"));
    const Listener listener;
    const std::string port = std::to_string(listener.Port());
    for (const std::string& name :
         {std::string("file:clip.mp4"), std::string("concat:clip.mp4|clip.mp4"),
          std::string("subfile,,start,0,end,0,,:clip.mp4"), std::string("pipe:0"),
          "http://127.0.0.1:" + port + "/clip.mp4", "tcp://127.0.0.1:" + port,
          "ftp://127.0.0.1:" + port + "/clip.mp4"}) {
        EXPECT_EQ(OpenMessage(name), "cannot open " + name + ": No such file or directory");
    }
    EXPECT_FALSE(listener.Connected());
    // A file of such a name is read as the file it is.
    std::filesystem::copy_file("clip.mp4", "file:clip.mp4");
    std::filesystem::copy_file("clip.mp4", "a%d.mp4");
    EXPECT_EQ(OpenMessage("file:clip.mp4"), "opened");
    EXPECT_EQ(OpenMessage("a%d.mp4"), "opened");
}

// A playlist or a list of files, whatever its name, names other files or
// addresses: it is refused before any of them is opened.
TEST(ClipOpening, APlaylistOrAListOfFilesIsRefused) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=32x24:rate=10 -f mpegts other.ts"));
    const Listener listener;
    const std::string other = dir.FilePath("other.ts");
    const std::string address = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/x.ts";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"absolute.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" + other + "\n#EXT-X-ENDLIST\n"},
        {"relative.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n../" +
                             dir.Path().filename().string() + "/other.ts\n#EXT-X-ENDLIST\n"},
        {"address.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" + address + "\n#EXT-X-ENDLIST\n"},
        {"list.mp4", "ffconcat version 1.0\nfile other.ts\n"},
        {"session.mp4",
         "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
         "m=video " +
             std::to_string(listener.Port()) + " RTP/AVP 96\n"},
    };
    for (const auto& c : cases) {
        dir.Write(c.name, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        EXPECT_EQ(OpenMessage(c.name), std::string("cannot open ") + c.name +
                                           ": it refers to other files or addresses, which are "
                                           "not read");
    }
    EXPECT_FALSE(listener.Connected());
    EXPECT_EQ(OpenMessage("other.ts"), "opened");
}

// The output, when it exists, is never read: the clip's own file by any
// name, or any picture of an image sequence, refused before anything is
// decoded.
TEST(ClipOpening, TheOutputIsNeverRead) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.5:size=32x24:rate=10 -start_number 1 "
                        "a%d.png"));
    std::filesystem::create_symlink("a1.png", "link.png");
    for (const char* output : {"a1.png", "a3.png", "a5.png", "link.png"}) {
        struct stat status {};
        ASSERT_EQ(::stat(output, &status), 0);
        ClipOptions options;
        options.output = FileIdentity::Of(status);
        for (const char* input : {"a%d.png", "./a%d.png", output}) {
            if (std::string(input) != output && std::string(output) == "link.png") {
                continue;  // the same file as a1.png, covered above
            }
            try {
                ClipReader reader(input, options);
                ADD_FAILURE() << input << " opened with the output " << output;
            } catch (const ClipReadsOutput&) {
            }
        }
    }
    ClipOptions other;
    other.output = FileIdentity{};
    EXPECT_EQ(OpenMessage("a%d.png", other), "opened");
}

// A FIFO nobody writes to: the open and the read wait, and a stop request
// ends the wait with ClipStopped.
TEST(ClipOpening, AStopEndsAWaitForInput) {
    testkit::TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::atomic<bool> stop = false;
    ClipOptions options;
    options.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    bool stopped = false;
    try {
        ClipReader reader("fifo", options);
    } catch (const ClipStopped&) {
        stopped = true;
    } catch (const ClipError& e) {
        ADD_FAILURE() << e.what();
    }
    stopper.join();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace framerun::clip
