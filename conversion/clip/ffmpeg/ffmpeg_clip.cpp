#include "conversion/clip/ffmpeg/ffmpeg_clip.h"

#include "conversion/clip/ffmpeg/file_input.h"
#include "conversion/clip/ffmpeg/library_messages.h"
#include "conversion/clip/ffmpeg/picture_clock.h"
#include "conversion/clip/ffmpeg/picture_filter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

namespace framerun::clip {
namespace {

// Bytes the library reads from a clip at a time.
constexpr int kIoBufferSize = 64 * 1024;
// A picture stamped more than this many seconds after the one before it, or
// after the length its container states, is damage: a clip of a few
// kilobytes could otherwise stand for millions of repeated frames.
constexpr double kLongestGap = 600;
// How far short of its stated length a clip may end before that is damage:
// this many seconds, or this share of the length, whichever is more.
constexpr double kShortfallSeconds = 0.5;
constexpr double kShortfallShare = 0.1;
// How many of the numbers from its first the image sequence demuxer tries
// for a sequence's first picture (its start_number_range).
constexpr int kSequenceFirstTries = 5;
// Why a clip that names other files (a playlist, a list of files) fails.
constexpr const char* kRefusedOpen = "it refers to other files or addresses, which are not read";

std::string Reason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// A clip in memory, read through the library's I/O callbacks.
struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::int64_t position = 0;

    static int Read(void* opaque, std::uint8_t* buffer, int size) {
        auto* in = static_cast<MemoryInput*>(opaque);
        const auto left = static_cast<std::int64_t>(in->bytes.size()) - in->position;
        if (left <= 0) {
            return AVERROR_EOF;
        }
        const auto n = static_cast<int>(std::min<std::int64_t>(left, size));
        std::memcpy(buffer, in->bytes.data() + in->position, static_cast<std::size_t>(n));
        in->position += n;
        return n;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* in = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<std::int64_t>(in->bytes.size());
        if ((whence & AVSEEK_SIZE) != 0) {
            return size;
        }
        const std::int64_t base = (whence & 3) == SEEK_CUR   ? in->position
                                  : (whence & 3) == SEEK_END ? size
                                                             : 0;
        if (base + offset < 0 || base + offset > size) {
            return AVERROR(EINVAL);
        }
        in->position = base + offset;
        return in->position;
    }
};

}  // namespace

// Everything of the library a reader holds, freed in one place.
struct FfmpegClip::Decoder {
    MemoryInput memory;
    std::optional<FileInput> file;  // the clip's file, when it is one
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;  // the frame decoded last
    int stream = -1;
    AVRational timeBase{1, 1};
    std::int64_t startTime = 0;
    AVRational rate{25, 1};  // the clip's frames a second, when it tells
    double frameRate = 25;
    std::int64_t decoded = 0;
    bool flushing = false;
    // The filters, made for the first picture given to them: with fps, the
    // clock, which chooses the picture of each frame (into chosen), and the
    // filter, which makes each picture chosen into a frame once.
    std::optional<PictureClock> clock;
    std::optional<PictureFilter> filter;
    FramePointer chosen;
    std::int64_t heldPlace = -1;                 // with fps: the place of the picture of held_
    AVPixelFormat lastFormat = AV_PIX_FMT_NONE;  // of the picture given them last

    // The opening rules: an image sequence's demuxer opens the pictures of
    // its pattern; any other open from inside a clip is refused, but for
    // the clip's own file.
    bool sequence = false;
    bool refusedOpen = false;
    std::optional<FileIdentity> output;
    std::string readsOutput;  // a file refused because it is the output
    int (*libraryOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    const std::atomic<bool>* stop = nullptr;
    EarlyEndReports reports;

    // What the container states of the stream, for the checks at its end.
    std::int64_t statedFrames = 0;
    std::optional<double> statedLength;  // seconds
    bool seeked = false;
    std::int64_t discarded = 0;  // packets the demuxer marked to be dropped
    // Intra-only streams: the packets sent whose pictures have not come
    // back, by time stamp, and whether each was a key packet.
    bool countPackets = false;
    std::multimap<std::int64_t, bool> pending;
    bool pictureSeen = false;
    double firstTime = 0;
    double lastTime = 0;
    double latestTime = 0;

    ~Decoder() {
        filter.reset();
        clock.reset();
        chosen.reset();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format != nullptr && format->iformat == nullptr) {
            // Allocated, never opened: its I/O context is freed below.
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // When the frame was decoded, in seconds from the clip's start.
    double TimeOf(const AVFrame* f) const {
        if (f->best_effort_timestamp == AV_NOPTS_VALUE) {
            return static_cast<double>(decoded - 1) / frameRate;
        }
        return static_cast<double>(f->best_effort_timestamp - startTime) * av_q2d(timeBase);
    }

    // The same in the stream's time base, exactly, for the filters' clock.
    std::int64_t StampOf(const AVFrame* f) const {
        if (f->best_effort_timestamp == AV_NOPTS_VALUE) {
            return av_rescale_q(decoded - 1, av_inv_q(rate), timeBase);
        }
        std::int64_t stamp = 0;
        if (__builtin_sub_overflow(f->best_effort_timestamp, startTime, &stamp)) {
            return startTime < 0 ? std::numeric_limits<std::int64_t>::max()
                                 : std::numeric_limits<std::int64_t>::min();
        }
        return stamp;
    }

    // Every file the libraries open for this clip comes here.
    static int GuardedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options) {
        auto* d = static_cast<Decoder*>(s->opaque);
        if (d == nullptr || s != d->format || url == nullptr) {
            return AVERROR(EPERM);  // a demuxer's own demuxer, as a playlist's
        }
        const char* path = url;
        av_strstart(url, "file:", &path);
        const std::optional<FileIdentity> identity = IdentityAt(AT_FDCWD, path);
        const bool itself = d->file && identity && *identity == d->file->Identity();
        if (!d->sequence && !itself) {
            d->refusedOpen = true;
            return AVERROR(EPERM);
        }
        if (d->output && identity && *identity == *d->output) {
            d->readsOutput = path;
            return AVERROR(EPERM);
        }
        return d->libraryOpen(s, pb, url, flags, options);
    }

    static int Interrupted(void* opaque) {
        const auto* d = static_cast<const Decoder*>(opaque);
        return d->stop != nullptr && d->stop->load() ? 1 : 0;
    }

    // A new format context with the opening rules and the stop request.
    void MakeFormat(const ClipOptions& options) {
        format = avformat_alloc_context();
        if (format == nullptr) {
            throw std::bad_alloc();
        }
        stop = options.stop;
        output = options.output;
        format->opaque = this;
        libraryOpen = format->io_open;
        format->io_open = &GuardedOpen;
        format->interrupt_callback = {&Interrupted, this};
    }

    // The packet and the frames a reader reuses.
    void AllocateFrames() {
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        chosen.reset(av_frame_alloc());
        if (packet == nullptr || frame == nullptr || chosen == nullptr) {
            throw std::bad_alloc();
        }
    }

    // Reads the next packet, keeping the demuxer's reports of an early end.
    int ReadPacket() {
        const EarlyEndReports::Listening listening(reports);
        return av_read_frame(format, packet);
    }
};

namespace {

// Settings of the demuxer every clip is opened with: files only (no network
// or other protocol, also for what a demuxer opens itself), and pattern_type
// as given ("none": a picture's name is its own, '%' and all).
struct DemuxerSettings {
    AVDictionary* dictionary = nullptr;
    explicit DemuxerSettings(const char* pattern) {
        av_dict_set(&dictionary, "protocol_whitelist", "file", 0);
        av_dict_set(&dictionary, "pattern_type", pattern, 0);
    }
    ~DemuxerSettings() { av_dict_free(&dictionary); }
    DemuxerSettings(const DemuxerSettings&) = delete;
    DemuxerSettings& operator=(const DemuxerSettings&) = delete;
};

// The name of a picture of the image sequence pattern that is the file
// output, if any, among the pictures the image sequence demuxer reads: from
// the first of the first few numbers that exists, each number while its
// picture exists.
std::optional<std::string> SequencePictureThatIs(const std::string& pattern,
                                                 const FileIdentity& output) {
    std::array<char, 4096> name{};
    const auto nameOf = [&](int number) {
        return av_get_frame_filename2(name.data(), static_cast<int>(name.size()), pattern.c_str(),
                                      number, 0) == 0;
    };
    int first = -1;
    for (int n = 0; n < kSequenceFirstTries && first < 0; ++n) {
        if (nameOf(n) && IdentityAt(AT_FDCWD, name.data())) {
            first = n;
        }
    }
    for (int n = first; n >= 0 && n < std::numeric_limits<int>::max() && nameOf(n); ++n) {
        const std::optional<FileIdentity> identity = IdentityAt(AT_FDCWD, name.data());
        if (!identity) {
            break;
        }
        if (*identity == output) {
            return std::string(name.data());
        }
    }
    return std::nullopt;
}

// Whether a demuxer (by its name, as "matroska,webm") is one that opens
// other files, addresses or programs of its own: lists of files,
// playlists, session descriptions, scripts. Some open them through contexts
// of their own, past the opening rules, so they are refused by name.
bool OpensOthers(const char* name) {
    constexpr std::array<std::string_view, 10> kOpeners = {
        "concat", "hls", "dash", "imf", "sdp", "rtsp", "rtp", "sap", "vapoursynth", "avisynth"};
    std::string_view names = name != nullptr ? name : "";
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view one = names.substr(0, comma);
        if (std::find(kOpeners.begin(), kOpeners.end(), one) != kOpeners.end()) {
            return true;
        }
        names = comma == std::string_view::npos ? "" : names.substr(comma + 1);
    }
    return false;
}

}  // namespace

void FfmpegClip::Probe(const char* url, const AVInputFormat** format) {
    Decoder& d = *decoder_;
    const int probed = av_probe_input_buffer2(d.io, format, url, d.format, 0, 0);
    if (probed < 0) {
        RaiseOpenFailure(probed);
    }
    if (OpensOthers((*format)->name)) {
        d.refusedOpen = true;
        RaiseOpenFailure(0);
    }
}

FfmpegClip::FfmpegClip(const std::string& path, const ClipOptions& options)
    : name_(path), decoder_(std::make_unique<Decoder>()), options_(options) {
    Decoder& d = *decoder_;
    d.MakeFormat(options);
    const AVInputFormat* forced = nullptr;
    const char* pattern = "none";
    errno = 0;
    d.file = FileInput::Open(path, options.stop, options.stopWake);
    if (d.file) {
        if (options.output && d.file->Identity() == *options.output) {
            throw ClipReadsOutput(path);
        }
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        d.io = buffer != nullptr
                   ? avio_alloc_context(buffer, kIoBufferSize, 0, &*d.file, &FileInput::Read,
                                        nullptr, d.file->Seekable() ? &FileInput::Seek : nullptr)
                   : nullptr;
        if (d.io == nullptr) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        d.format->pb = d.io;
        Probe(("file:" + path).c_str(), &forced);
    } else if (errno == ENOENT && path != "-" && path.find('%') != std::string::npos) {
        // No file of that name: the pictures of an image sequence.
        d.sequence = true;
        pattern = "sequence";
        forced = av_find_input_format("image2");
        if (options.output) {
            if (const auto picture = SequencePictureThatIs(path, *options.output)) {
                throw ClipReadsOutput(*picture);
            }
        }
    } else {
        throw ClipError("cannot open " + name_ + ": " + std::strerror(errno));
    }
    DemuxerSettings settings(pattern);
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&d.format, url.c_str(), forced, &settings.dictionary);
    if (opened < 0) {
        RaiseOpenFailure(opened);
    }
    Open(options);
}

FfmpegClip::FfmpegClip(std::span<const std::uint8_t> bytes, const ClipOptions& options)
    : name_("the clip"), decoder_(std::make_unique<Decoder>()), options_(options) {
    Decoder& d = *decoder_;
    d.memory.bytes = bytes;
    d.MakeFormat(options);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    d.io = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferSize, 0, &d.memory,
                                                  &MemoryInput::Read, nullptr, &MemoryInput::Seek)
                             : nullptr;
    if (d.io == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    d.format->pb = d.io;
    const AVInputFormat* format = nullptr;
    Probe(nullptr, &format);
    DemuxerSettings settings("none");
    const int opened = avformat_open_input(&d.format, nullptr, format, &settings.dictionary);
    if (opened < 0) {
        RaiseOpenFailure(opened);
    }
    Open(options);
}

FfmpegClip::~FfmpegClip() = default;

void FfmpegClip::RaiseOpenFailure(int error) const {
    const Decoder& d = *decoder_;
    if (!d.readsOutput.empty()) {
        throw ClipReadsOutput(d.readsOutput);
    }
    if ((d.file && d.file->Stopped()) || (d.stop != nullptr && d.stop->load())) {
        throw ClipStopped("stopped while opening " + name_);
    }
    if (d.refusedOpen) {
        throw ClipError("cannot open " + name_ + ": " + kRefusedOpen);
    }
    throw ClipError("cannot open " + name_ + ": " + Reason(error));
}

void FfmpegClip::Open(const ClipOptions& options) {
    Decoder& d = *decoder_;
    const auto fail = [&](int error) { RaiseOpenFailure(error); };
    if (const int found = avformat_find_stream_info(d.format, nullptr); found < 0) {
        fail(found);
    }
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream < 0) {
        if (d.refusedOpen || !d.readsOutput.empty()) {
            fail(d.stream);
        }
        throw ClipError("cannot open " + name_ + ": " +
                        (d.stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for its pictures"
                                                               : "it has no pictures"));
    }
    const AVStream* stream = d.format->streams[d.stream];
    d.codec = avcodec_alloc_context3(codec);
    if (d.codec == nullptr) {
        throw std::bad_alloc();
    }
    if (const int copied = avcodec_parameters_to_context(d.codec, stream->codecpar); copied < 0) {
        fail(copied);
    }
    d.codec->max_pixels = options.maxSourcePixels;
    // As many threads as asked; one for APNG, whose decoder (in libavcodec
    // 59 at least) waits for ever on some damaged animations when it decodes
    // frames on threads of their own.
    d.codec->thread_count = codec->id == AV_CODEC_ID_APNG ? 1 : std::max(0, options.threads);
    if (const int opened = avcodec_open2(d.codec, codec, nullptr); opened < 0) {
        fail(opened);
    }
    // Each packet of an intra-only stream, or of pictures (PNG, a sequence of
    // pictures), is one whole picture, which must come back from the
    // decoder: with frame threads, the decoder's error for a damaged one can
    // be lost.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    const std::string_view demuxer = d.format->iformat->name;
    d.countPackets =
        (descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0) ||
        codec->id == AV_CODEC_ID_PNG || demuxer == "image2" || demuxer.ends_with("_pipe");
    const int width = d.codec->width;
    const int height = d.codec->height;
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > options.maxSourcePixels) {
        throw ClipError("cannot open " + name_ + ": pictures of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
    }
    size_ = SizeFor(options.size, static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height));
    // The frames cost as much memory as a source may.
    if (std::int64_t{size_.width} * size_.height > options.maxSourcePixels) {
        throw ClipError("cannot import " + name_ + " into frames of " +
                        std::to_string(size_.width) + " x " + std::to_string(size_.height) +
                        " pixels: more than " + std::to_string(options.maxSourcePixels));
    }
    d.timeBase = stream->time_base;
    d.startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        d.rate = rate;
        d.frameRate = av_q2d(rate);
        rate_ = d.frameRate;
    }
    d.AllocateFrames();
    TakeStatedLength(*stream, options);
    if (options.start > 0) {
        // To a key frame at or before the start; frames before it are then
        // passed by. A clip that cannot seek is read from its beginning.
        const auto target = static_cast<std::int64_t>(options.start * AV_TIME_BASE);
        if (av_seek_frame(d.format, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(d.codec);
            d.seeked = true;
        }
    }
}

void FfmpegClip::TakeStatedLength(const AVStream& stream, const ClipOptions& options) {
    Decoder& d = *decoder_;
    // What the container states: the stream's own length, else the
    // file's when the stream is its only one and the length was not guessed
    // from the bit rate.
    d.statedFrames = stream.nb_frames;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        d.statedLength = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    } else if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0 &&
               d.format->nb_streams == 1 &&
               d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        d.statedLength = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    }
    // The length of the part asked for, for progress.
    if (d.statedLength) {
        double length = std::max(0.0, *d.statedLength - options.start);
        if (options.duration) {
            length = std::min(length, *options.duration);
        }
        expected_ =
            static_cast<std::int64_t>(std::llround(length * options.fps.value_or(d.frameRate)));
    }
}

void FfmpegClip::RaiseDamage() const {
    const Decoder& d = *decoder_;
    if (!d.readsOutput.empty()) {
        throw ClipReadsOutput(d.readsOutput);
    }
    const std::string message = name_ + ": damaged after " + std::to_string(given_) +
                                (given_ == 1 ? " frame: " : " frames: ") + damage_;
    if ((d.file && d.file->Stopped()) || (d.stop != nullptr && d.stop->load())) {
        throw ClipStopped(message);
    }
    if (changed_) {
        throw ClipChanged(message);
    }
    throw ClipError(message);
}

void FfmpegClip::CheckPicture() {
    Decoder& d = *decoder_;
    const AVFrame* f = d.frame;
    const bool corrupt = f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0;
    // Pictures before the first whole one (a stream cut in the middle of a
    // group of pictures) are given as they are.
    if (corrupt && d.pictureSeen) {
        damage_ = Reason(AVERROR_INVALIDDATA);
        RaiseDamage();
    }
    if (d.countPackets && f->pts != AV_NOPTS_VALUE) {
        // Pictures come back in the order of their time stamps: one stamped
        // before this one that has not come back never will.
        for (auto at = d.pending.begin(); at != d.pending.end() && at->first < f->pts;) {
            if (d.pictureSeen || at->second) {
                damage_ = Reason(AVERROR_INVALIDDATA);
                RaiseDamage();
            }
            at = d.pending.erase(at);
        }
        if (const auto at = d.pending.find(f->pts); at != d.pending.end()) {
            d.pending.erase(at);
        }
    }
    const double t = d.TimeOf(f);
    if (!d.pictureSeen) {
        d.firstTime = t;
    } else if (t > d.lastTime + kLongestGap ||
               (d.statedLength && t - d.firstTime > *d.statedLength + kLongestGap)) {
        damage_ = "a picture stamped " + std::to_string(std::llround(t)) +
                  " s, far past the one before it";
        RaiseDamage();
    }
    d.pictureSeen = !corrupt || d.pictureSeen;
    d.lastTime = t;
    d.latestTime = std::max(d.latestTime, t);
}

void FfmpegClip::CheckTheEnd() {
    Decoder& d = *decoder_;
    if (d.file && d.file->Changed()) {
        damage_ = "the file changed while it was read";
        changed_ = true;
        RaiseDamage();
    }
    if (!d.pending.empty()) {
        damage_ = Reason(AVERROR_INVALIDDATA);
        RaiseDamage();
    }
    if (!d.reports.First().empty()) {
        damage_ = d.reports.First();
        RaiseDamage();
    }
    if (d.seeked) {
        return;
    }
    const std::int64_t frames = d.decoded + d.discarded;
    if (d.statedFrames > 0 && frames < d.statedFrames) {
        damage_ = "it ends after " + std::to_string(frames) + " of the " +
                  std::to_string(d.statedFrames) + " pictures its container states";
        RaiseDamage();
    }
    if (d.statedFrames <= 0 && d.statedLength) {
        const double reached = (d.decoded > 0 ? d.latestTime - d.firstTime : 0) + 1 / d.frameRate;
        const double allowed = std::max(kShortfallSeconds, kShortfallShare * *d.statedLength);
        if (reached < *d.statedLength - allowed) {
            char text[128];
            std::snprintf(text, sizeof text, "it ends at %.1f s of the %.1f s its container states",
                          reached, *d.statedLength);
            damage_ = text;
            RaiseDamage();
        }
    }
}

bool FfmpegClip::Decode() {
    Decoder& d = *decoder_;
    const auto damage = [&](int error) {
        damage_ = d.refusedOpen ? kRefusedOpen : Reason(error);
        RaiseDamage();
    };
    for (;;) {
        const int received = avcodec_receive_frame(d.codec, d.frame);
        if (received == 0) {
            ++d.decoded;
            CheckPicture();
            return true;
        }
        if (received == AVERROR_EOF) {
            CheckTheEnd();
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            damage(received);
        }
        if (d.flushing) {
            CheckTheEnd();
            return false;
        }
        const int read = d.ReadPacket();
        if (read == AVERROR_EOF) {
            d.flushing = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (read < 0) {
            damage(read);
        }
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        const bool counted = d.countPackets && d.packet->pts != AV_NOPTS_VALUE &&
                             (d.packet->flags & AV_PKT_FLAG_DISCARD) == 0;
        const std::int64_t pts = d.packet->pts;
        const bool key = (d.packet->flags & AV_PKT_FLAG_KEY) != 0;
        if ((d.packet->flags & AV_PKT_FLAG_DISCARD) != 0) {
            ++d.discarded;
        }
        const int sent = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            damage(sent);
        }
        if (sent == 0 && counted) {
            d.pending.emplace(pts, key);
        }
    }
}

bool FfmpegClip::PictureFits() {
    const AVFrame* f = decoder_->frame;
    if (f->width <= 0 || f->height <= 0 ||
        std::int64_t{f->width} * f->height > options_.maxSourcePixels ||
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format)) == nullptr) {
        damage_ = "a picture of " + std::to_string(f->width) + " x " + std::to_string(f->height) +
                  " pixels";
        return false;
    }
    return true;
}

void FfmpegClip::RaiseUnconvertible() const {
    throw ClipError(name_ + ": its pictures (" +
                    std::string(av_get_pix_fmt_name(decoder_->lastFormat)) +
                    ") cannot be converted");
}

void FfmpegClip::Make(AVFrame& picture, std::vector<std::uint8_t>& rgb) {
    Decoder& d = *decoder_;
    d.lastFormat = static_cast<AVPixelFormat>(picture.format);
    try {
        if (!d.filter) {
            d.filter.emplace(picture, size_, options_.background);
        }
        d.filter->Make(picture, rgb);
    } catch (const FilterError&) {
        RaiseUnconvertible();
    }
}

void FfmpegClip::SendToClock() {
    Decoder& d = *decoder_;
    AVFrame& picture = *d.frame;
    d.lastFormat = static_cast<AVPixelFormat>(picture.format);
    try {
        if (!d.clock) {
            d.clock.emplace(picture, d.timeBase, FrameClock{*options_.fps, options_.start});
        }
        picture.pts = d.StampOf(&picture);
        d.clock->Send(picture);
    } catch (const FilterError&) {
        RaiseUnconvertible();
    }
}

std::int64_t FfmpegClip::Chosen() {
    Decoder& d = *decoder_;
    try {
        return d.clock ? d.clock->Receive(*d.chosen) : -1;
    } catch (const FilterError&) {
        RaiseUnconvertible();
    }
}

bool FfmpegClip::Next(std::vector<std::uint8_t>& rgb) {
    if (ended_) {
        return false;
    }
    return options_.fps ? NextByClock(rgb) : NextPicture(rgb);
}

bool FfmpegClip::NextPicture(std::vector<std::uint8_t>& rgb) {
    Decoder& d = *decoder_;
    const std::optional<double> end =
        options_.duration ? std::optional(options_.start + *options_.duration) : std::nullopt;
    while (Decode()) {
        const double t = d.TimeOf(d.frame);
        if (end && t >= *end) {
            break;
        }
        if (t < options_.start) {
            continue;
        }
        if (!PictureFits()) {
            RaiseDamage();
        }
        Make(*d.frame, rgb);
        ++given_;
        return true;
    }
    ended_ = true;
    return false;
}

void FfmpegClip::TakeAhead() {
    Decoder& d = *decoder_;
    // Damage met while looking ahead ends the stream there: the frame in
    // hand is still given for its time, then the damage is raised.
    bool decoded = false;
    try {
        decoded = Decode();
    } catch (const ClipError&) {
        damagedAhead_ = true;
    }
    if (decoded && PictureFits()) {
        closedFrom_ = d.TimeOf(d.frame) + 1 / d.frameRate;
        SendToClock();
        return;
    }
    if (decoded) {
        // A picture that cannot be made into frames: those before it are
        // given until its time.
        damagedAhead_ = true;
        closedFrom_ = d.TimeOf(d.frame);
    }
    closed_ = true;
    if (d.clock) {
        try {
            d.clock->Close();
        } catch (const FilterError&) {
            RaiseUnconvertible();
        }
    }
}

bool FfmpegClip::EndByClock() {
    ended_ = true;
    if (damagedAhead_) {
        RaiseDamage();
    }
    return false;
}

bool FfmpegClip::NextByClock(std::vector<std::uint8_t>& rgb) {
    // Frame k is due at start + k / fps: the last frame that began by then,
    // as the clock (picture_clock.h) tells.
    const double due = options_.start + static_cast<double>(nextDue_) / *options_.fps;
    if (options_.duration && due >= options_.start + *options_.duration) {
        ended_ = true;
        return false;
    }
    // A clip that begins after the moment shows its first frame until then.
    std::int64_t place = -1;
    while ((place = Chosen()) < 0) {
        if (closed_) {
            return EndByClock();  // no picture at all
        }
        TakeAhead();
    }
    Decoder& d = *decoder_;
    // Past the last frame's own time, the clip is over.
    if (closed_ && due >= closedFrom_) {
        av_frame_unref(d.chosen.get());
        return EndByClock();
    }
    // Each picture is made into a frame once, however many frames it is.
    if (place != d.heldPlace) {
        Make(*d.chosen, held_);
        d.heldPlace = place;
    }
    av_frame_unref(d.chosen.get());
    rgb = held_;
    ++nextDue_;
    ++given_;
    return true;
}

}  // namespace framerun::clip
