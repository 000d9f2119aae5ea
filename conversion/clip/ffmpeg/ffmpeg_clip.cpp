#include "conversion/clip/ffmpeg/ffmpeg_clip.h"

#include "conversion/clip/ffmpeg/scaled_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace framerun::clip {
namespace {

// Bytes the library reads from a clip in memory at a time.
constexpr int kIoBufferSize = 64 * 1024;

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
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;     // the frame decoded last
    AVFrame* upcoming = nullptr;  // with fps: the next frame, not yet due
    SwsContext* scale = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    std::int64_t startTime = 0;
    double frameRate = 25;
    std::int64_t decoded = 0;
    bool flushing = false;
    bool streamEnded = false;
    bool upcomingValid = false;
    double upcomingTime = 0;
    ScaledPicture picture;

    ~Decoder() {
        sws_freeContext(scale);
        av_frame_free(&upcoming);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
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
};

FfmpegClip::FfmpegClip(const std::string& path, const ClipOptions& options)
    : name_(path), decoder_(std::make_unique<Decoder>()), options_(options) {
    const int opened = avformat_open_input(&decoder_->format, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        throw ClipError("cannot open " + name_ + ": " + Reason(opened));
    }
    Open(options);
}

FfmpegClip::FfmpegClip(std::span<const std::uint8_t> bytes, const ClipOptions& options)
    : name_("the clip"), decoder_(std::make_unique<Decoder>()), options_(options) {
    Decoder& d = *decoder_;
    d.memory.bytes = bytes;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    d.io = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferSize, 0, &d.memory,
                                                  &MemoryInput::Read, nullptr, &MemoryInput::Seek)
                             : nullptr;
    if (d.io == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    d.format = avformat_alloc_context();
    if (d.format == nullptr) {
        throw std::bad_alloc();
    }
    d.format->pb = d.io;
    const int opened = avformat_open_input(&d.format, nullptr, nullptr, nullptr);
    if (opened < 0) {
        throw ClipError("cannot open " + name_ + ": " + Reason(opened));
    }
    Open(options);
}

FfmpegClip::~FfmpegClip() = default;

void FfmpegClip::Open(const ClipOptions& options) {
    Decoder& d = *decoder_;
    const auto fail = [&](int error) {
        return ClipError("cannot open " + name_ + ": " + Reason(error));
    };
    if (const int found = avformat_find_stream_info(d.format, nullptr); found < 0) {
        throw fail(found);
    }
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream < 0) {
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
        throw fail(copied);
    }
    d.codec->max_pixels = options.maxSourcePixels;
    // As many threads as the machine has; one for APNG, whose decoder (in
    // libavcodec 59 at least) waits for ever on some damaged animations when
    // it decodes frames on threads of their own.
    d.codec->thread_count = codec->id == AV_CODEC_ID_APNG ? 1 : 0;
    if (const int opened = avcodec_open2(d.codec, codec, nullptr); opened < 0) {
        throw fail(opened);
    }
    const int width = d.codec->width;
    const int height = d.codec->height;
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > options.maxSourcePixels) {
        throw ClipError("cannot open " + name_ + ": pictures of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
    }
    size_ = SizeFor(options.size, static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height));
    d.timeBase = stream->time_base;
    d.startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        d.frameRate = av_q2d(rate);
        rate_ = d.frameRate;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.upcoming = av_frame_alloc();
    if (d.packet == nullptr || d.frame == nullptr || d.upcoming == nullptr) {
        throw std::bad_alloc();
    }

    // The length of the part asked for, for progress.
    double length = -1;
    if (stream->duration != AV_NOPTS_VALUE) {
        length = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (d.format->duration != AV_NOPTS_VALUE) {
        length = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    }
    if (length >= 0) {
        length = std::max(0.0, length - options.start);
        if (options.duration) {
            length = std::min(length, *options.duration);
        }
        expected_ =
            static_cast<std::int64_t>(std::llround(length * options.fps.value_or(d.frameRate)));
    }
    if (options.start > 0) {
        // To a key frame at or before the start; frames before it are then
        // passed by. A clip that cannot seek is read from its beginning.
        const auto target = static_cast<std::int64_t>(options.start * AV_TIME_BASE);
        if (av_seek_frame(d.format, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(d.codec);
        }
    }
}

ClipError FfmpegClip::Damaged() const {
    return ClipError(name_ + ": damaged after " + std::to_string(given_) +
                     (given_ == 1 ? " frame: " : " frames: ") + damage_);
}

bool FfmpegClip::Decode() {
    Decoder& d = *decoder_;
    const auto damage = [&](int error) {
        damage_ = Reason(error);
        return Damaged();
    };
    for (;;) {
        const int received = avcodec_receive_frame(d.codec, d.frame);
        if (received == 0) {
            ++d.decoded;
            return true;
        }
        if (received == AVERROR_EOF) {
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            throw damage(received);
        }
        if (d.flushing) {
            return false;
        }
        const int read = av_read_frame(d.format, d.packet);
        if (read == AVERROR_EOF) {
            d.flushing = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (read < 0) {
            throw damage(read);
        }
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        const int sent = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            throw damage(sent);
        }
    }
}

void FfmpegClip::Convert(std::vector<std::uint8_t>& rgb) {
    Decoder& d = *decoder_;
    const AVFrame* f = d.frame;
    const auto format = static_cast<AVPixelFormat>(f->format);
    if (f->width <= 0 || f->height <= 0 ||
        std::int64_t{f->width} * f->height > options_.maxSourcePixels ||
        av_pix_fmt_desc_get(format) == nullptr) {
        damage_ = "a picture of " + std::to_string(f->width) + " x " + std::to_string(f->height) +
                  " pixels";
        throw Damaged();
    }
    const auto width = static_cast<int>(size_.width);
    const auto height = static_cast<int>(size_.height);
    d.scale = sws_getCachedContext(d.scale, f->width, f->height, format, width, height,
                                   AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
    if (d.scale == nullptr) {
        throw ClipError(name_ + ": its pictures (" + std::string(av_get_pix_fmt_name(format)) +
                        ") cannot be converted");
    }
    d.picture.ScaleFrom(d.scale, *f, size_.width, size_.height);
    d.picture.LayOn(options_.background, rgb);
}

bool FfmpegClip::Next(std::vector<std::uint8_t>& rgb) {
    if (ended_) {
        return false;
    }
    Decoder& d = *decoder_;
    const std::optional<double> end =
        options_.duration ? std::optional(options_.start + *options_.duration) : std::nullopt;
    if (!options_.fps) {
        // Every frame of the part asked for, once.
        while (Decode()) {
            const double t = d.TimeOf(d.frame);
            if (end && t >= *end) {
                break;
            }
            if (t < options_.start) {
                continue;
            }
            Convert(rgb);
            ++given_;
            return true;
        }
        ended_ = true;
        return false;
    }

    // Frame k is due at start + k / fps: the last frame that began by then.
    const double due = options_.start + static_cast<double>(nextDue_) / *options_.fps;
    if (end && due >= *end) {
        ended_ = true;
        return false;
    }
    // Damage met while looking ahead ends the stream there: the frame in
    // hand is still given for its time, then the damage is raised.
    const auto decodeAhead = [&] {
        try {
            return Decode();
        } catch (const ClipError&) {
            damagedAhead_ = true;
            return false;
        }
    };
    const auto pull = [&] {
        if (!d.streamEnded && decodeAhead()) {
            d.upcomingTime = d.TimeOf(d.frame);
            av_frame_unref(d.upcoming);
            av_frame_move_ref(d.upcoming, d.frame);
            d.upcomingValid = true;
        } else {
            d.streamEnded = true;
            d.upcomingValid = false;
        }
    };
    if (!holding_ && !d.upcomingValid) {
        pull();
    }
    // A clip that begins after the moment shows its first frame until then.
    while (d.upcomingValid && (d.upcomingTime <= due || !holding_)) {
        av_frame_unref(d.frame);
        av_frame_move_ref(d.frame, d.upcoming);
        d.upcomingValid = false;
        Convert(held_);
        holding_ = true;
        heldTime_ = d.upcomingTime;
        pull();
    }
    // Past the last frame's own time, the clip is over.
    if (!holding_ || (!d.upcomingValid && due >= heldTime_ + 1 / d.frameRate)) {
        ended_ = true;
        if (damagedAhead_) {
            throw Damaged();
        }
        return false;
    }
    rgb = held_;
    ++nextDue_;
    ++given_;
    return true;
}

}  // namespace framerun::clip
