/*
 * Builds FFmpeg filter graphs and turns the library's error codes into exceptions. The order
 * matters: NewFilterGraph, then the source, then the filters, each linked to the one before, and
 * the sink last, since adding it configures the whole graph. The graph owns its filters, so the
 * pointers returned here are good only while it lives.
 */
#include "conversion/clip/ffmpeg/filter_graph.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <cerrno>
#include <new>

namespace framerun::clip {
namespace {

std::string Reason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The filter is only allocated, not initialised, so that the caller can still set its options.
AVFilterContext* Allocate(AVFilterGraph* graph, const char* filter, const char* name) {
    const AVFilter* kind = avfilter_get_by_name(filter);
    if (kind == nullptr) {
        throw FilterError(AVERROR_FILTER_NOT_FOUND);
    }
    AVFilterContext* added = avfilter_graph_alloc_filter(graph, kind, name);
    if (added == nullptr) {
        throw std::bad_alloc();
    }
    return added;
}

// Initialises filter with the options set on it. (Some filters, as scale,
// take the dictionary of options left over, so one is always given.)
void Initialise(AVFilterContext* filter) {
    AVDictionary* left = nullptr;
    const int initialised = avfilter_init_dict(filter, &left);
    // Freed before the result is checked, as the check may throw.
    av_dict_free(&left);
    CheckFilterResult(initialised);
}

}  // namespace

FilterError::FilterError(int code) : std::runtime_error("filters: " + Reason(code)), code_(code) {}

void CheckFilterResult(int result) {
    // Kept apart from FilterError so that running out of memory is not taken for pictures the
    // library cannot handle. Zero and positive results pass.
    if (result == AVERROR(ENOMEM)) {
        throw std::bad_alloc();
    }
    if (result < 0) {
        throw FilterError(result);
    }
}

// Frees the graph's filters with it. The library nulls the pointer it is given, here only the
// local copy.
void FilterGraphFree::operator()(AVFilterGraph* graph) const noexcept {
    avfilter_graph_free(&graph);
}

void FrameFree::operator()(AVFrame* frame) const noexcept {
    av_frame_free(&frame);
}

FilterGraph NewFilterGraph() {
    FilterGraph graph(avfilter_graph_alloc());
    if (graph == nullptr) {
        throw std::bad_alloc();
    }
    graph->nb_threads = 1;
    // The flag is an enumerator of an unnamed (int) enum; the call takes it
    // unsigned.
    avfilter_graph_set_auto_convert(graph.get(), static_cast<unsigned>(AVFILTER_AUTO_CONVERT_NONE));
    return graph;
}

AVFilterContext* AddFilter(AVFilterGraph* graph, const char* filter, const char* name,
                           AVFilterContext* from, FilterOptions options) {
    AVFilterContext* added = Allocate(graph, filter, name);
    for (const auto& [option, value] : options) {
        // The search flag reaches the options of the filter's own kind, held in its private
        // context. An option the filter does not know raises FilterError.
        CheckFilterResult(av_opt_set(added, option, value.c_str(), AV_OPT_SEARCH_CHILDREN));
    }
    Initialise(added);
    // Only the first pads are linked; a filter with further inputs needs them linked by the
    // caller.
    if (from != nullptr) {
        CheckFilterResult(avfilter_link(from, 0, added, 0));
    }
    return added;
}

AVFilterContext* AddPictureSource(AVFilterGraph* graph, const AVFrame& first, AVRational timeBase) {
    AVFilterContext* source = Allocate(graph, "buffer", "pictures");
    // Allocated by the library, so freed with av_free, also when a check below throws.
    const std::unique_ptr<AVBufferSrcParameters, decltype(&av_free)> parameters(
        av_buffersrc_parameters_alloc(), &av_free);
    if (parameters == nullptr) {
        throw std::bad_alloc();
    }
    parameters->format = first.format;
    parameters->width = first.width;
    parameters->height = first.height;
    parameters->time_base = timeBase;
    parameters->sample_aspect_ratio = first.sample_aspect_ratio;
    // Must come before Initialise: the buffer source will not initialise without a size, a format
    // and a time base.
    CheckFilterResult(av_buffersrc_parameters_set(source, parameters.get()));
    Initialise(source);
    return source;
}

AVFilterContext* AddPictureSink(AVFilterGraph* graph, AVFilterContext* from, bool rgb) {
    AVFilterContext* sink = Allocate(graph, "buffersink", "frames");
    if (rgb) {
        // AV_PIX_FMT_NONE only ends the list: of three formats of 4 bytes each, 12 - 4 = 8 bytes
        // are passed, which is RGBA and RGB24. As the graph converts nothing by itself, the
        // filters before the sink must already give one of these.
        const AVPixelFormat formats[] = {AV_PIX_FMT_RGBA, AV_PIX_FMT_RGB24, AV_PIX_FMT_NONE};
        // av_opt_set_int_list, written out: the macro passes a size_t as an
        // int. The list's bytes, without its terminator.
        const int bytes = static_cast<int>(sizeof formats - sizeof formats[0]);
        CheckFilterResult(av_opt_set_bin(sink, "pix_fmts",
                                         reinterpret_cast<const std::uint8_t*>(formats), bytes,
                                         AV_OPT_SEARCH_CHILDREN));
    }
    Initialise(sink);
    CheckFilterResult(avfilter_link(from, 0, sink, 0));
    // Formats and sizes are settled between the filters here, so a mismatch anywhere in the chain
    // is raised at this call.
    CheckFilterResult(avfilter_graph_config(graph, nullptr));
    return sink;
}

}  // namespace framerun::clip
