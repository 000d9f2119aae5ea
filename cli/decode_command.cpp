#include "cli/decode_command.h"

#include <limits>
#include <system_error>

#include "cli/cli.h"
#include "conversion/bmp_file_writer.h"
#include "conversion/errors.h"
#include "conversion/frame_loader.h"

namespace framerun::cli {
namespace {

constexpr const char* kDecodeHelp =
    "Usage: framerun decode [--first N] FILE OUTDIR\n"
    "\n"
    "Writes every frame of the frame-run file FILE into the folder OUTDIR as an\n"
    "uncompressed BMP file named by its number: N.bmp, N+1.bmp, ... (N is 10000\n"
    "unless --first says otherwise). OUTDIR is created when it does not exist;\n"
    "files of those names in it are replaced. Frames are 4-bit pictures with the\n"
    "16 palette colours as their table, so that `framerun convert` over them gives\n"
    "FILE back; a frame with colour bytes above 15 is an 8-bit picture instead,\n"
    "and a frame without pixels a file of 0 bytes.\n"
    "\n"
    "  --first N  number the first frame N (decimal, optional sign)\n"
    "\n"
    "When FILE has a problem, the frames before it are written and the problem is\n"
    "reported with its byte offset.\n"
    "\n"
    "Exit status: 0 when every frame was written, 1 on a problem in FILE or a\n"
    "failure to read or write, 2 on a usage error.\n";

// "10000.bmp ... 10100.bmp", or the one name, or nothing.
std::string NameRange(std::int32_t first, std::uint64_t count) {
    if (count == 0) {
        return "";
    }
    const std::string from = FrameFileName(first);
    if (count == 1) {
        return " (" + from + ")";
    }
    const auto last =
        static_cast<std::int32_t>(std::int64_t{first} + static_cast<std::int64_t>(count) - 1);
    return " (" + from + " ... " + FrameFileName(last) + ")";
}

std::string Frames(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

}  // namespace

DecodeResult DecodeFrames(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                          std::int32_t first) {
    FrameRunReader reader(bytes);
    const FrameRunHeader header = reader.Header();
    DecodeResult result;
    while (const auto frame = reader.Next()) {
        const std::int64_t number =
            std::int64_t{first} + static_cast<std::int64_t>(result.framesWritten);
        if (number > std::numeric_limits<std::int32_t>::max()) {
            throw Exception("frame " + std::to_string(frame->Number()) +
                            " would be numbered past 2147483647; give a smaller --first");
        }
        const std::string path =
            (folder / FrameFileName(static_cast<std::int32_t>(number))).string();
        if (frame->Pixels() == 0) {
            WriteEmptyFile(path);
        } else {
            RowDecoder rows(*frame, header);
            const std::uint16_t bitCount = frame->RunsOutsidePalette() > 0 ? 8 : 4;
            WriteIndexedBmp(path, header.width, header.height, bitCount,
                            [&](std::span<std::uint8_t> row) { rows.NextRow(row); });
        }
        ++result.framesWritten;
    }
    result.problem = reader.Problem();
    return result;
}

int RunDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<int(const std::string&)>& usageError) {
    std::int32_t first = kDefaultFirstFrame;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            out << kDecodeHelp;
            return kExitOk;
        } else if (arg == "--first" || arg.rfind("--first=", 0) == 0) {
            std::string value;
            if (arg == "--first") {
                if (i + 1 == args.size()) {
                    return usageError("option --first needs a frame number");
                }
                value = args[++i];
            } else {
                value = arg.substr(8);
            }
            const auto number = ParseFrameNumber(value);
            if (!number) {
                return usageError("--first is not a frame number: '" + value + "'");
            }
            first = *number;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (operands.size() != 2) {
        return usageError("decode takes FILE OUTDIR");
    }
    const std::string& input = operands[0];
    const std::filesystem::path folder = operands[1];

    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadFileBytes(input);
    } catch (const Exception& e) {
        err << "framerun: " << e.what() << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        err << "framerun: out of memory reading " << input << "\n";
        return kExitFailure;
    }
    // A file without a whole header has no frames to write: say so before
    // creating anything.
    if (const FrameRunReader reader(bytes); reader.Problem()) {
        err << "framerun: " << input << ": " << reader.Problem()->Message() << "\n";
        return kExitFailure;
    }

    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error)) {
        err << "framerun: " << folder.string() << " is not a directory\n";
        return kExitFailure;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        err << "framerun: cannot create directory " << folder.string() << ": " << error.message()
            << "\n";
        return kExitFailure;
    }

    DecodeResult result;
    try {
        result = DecodeFrames(bytes, folder, first);
    } catch (const Exception& e) {
        err << "framerun: " << e.what() << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        err << "framerun: out of memory\n";
        return kExitFailure;
    }
    if (result.problem) {
        err << "framerun: " << input << ": " << result.problem->Message() << "; wrote "
            << Frames(result.framesWritten) << " before it to " << folder.string()
            << NameRange(first, result.framesWritten) << "\n";
        return kExitFailure;
    }
    out << "framerun: wrote " << Frames(result.framesWritten) << " to " << folder.string()
        << NameRange(first, result.framesWritten) << "\n";
    return kExitOk;
}

}  // namespace framerun::cli
