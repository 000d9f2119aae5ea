// Building FFmpeg's filter graphs for the module (picture_clock.h,
// picture_filter.h): the graph's owner, its source of decoded pictures and
// its sink, filters added with their options, and the error of a graph the
// library would not build or run.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/rational.h>
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
}

namespace framerun::clip {

// The library would not build or run a graph for the pictures given; code
// is its error.
class FilterError : public std::runtime_error {
  public:
    explicit FilterError(int code);
    int Code() const noexcept { return code_; }

  private:
    int code_;
};

// Raises for a library call's result: std::bad_alloc when out of memory,
// FilterError for any other error.
void CheckFilterResult(int result);

struct FilterGraphFree {
    void operator()(AVFilterGraph* graph) const noexcept;
};
struct FrameFree {
    void operator()(AVFrame* frame) const noexcept;
};
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFree>;
using FramePointer = std::unique_ptr<AVFrame, FrameFree>;

// A graph of one thread (the decoder has the CPUs) that converts nothing by
// itself: a conversion the library put in would scale by a filter of its
// choosing.
FilterGraph NewFilterGraph();

using FilterOptions = std::initializer_list<std::pair<const char*, std::string>>;

// A filter of the graph (filter: its kind, name: its own) with options,
// initialised, its first input linked from the first output of from, if
// any.
AVFilterContext* AddFilter(AVFilterGraph* graph, const char* filter, const char* name,
                           AVFilterContext* from, FilterOptions options);

// The graph's source of pictures like first, stamped in timeBase.
AVFilterContext* AddPictureSource(AVFilterGraph* graph, const AVFrame& first, AVRational timeBase);

// The graph's sink after from, taking RGBA or RGB pictures when rgb, else
// any. The graph is then configured.
AVFilterContext* AddPictureSink(AVFilterGraph* graph, AVFilterContext* from, bool rgb);

}  // namespace framerun::clip
