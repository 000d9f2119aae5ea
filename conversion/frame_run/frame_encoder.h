// Encodes frame files straight into frame records, without holding a whole
// picture: the pixel data is read a band of rows at a time, in the order the
// record needs the rows, and each row is decoded and measured for runs (or,
// dithered, each band reduced) while it is still in the cache. The result is
// exactly the record of the whole frame as a bitmap class loads and reduces
// it (the reference in tests/reference/ holds the encoder to that); so are
// the failures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/byte_buffer.h"
#include "conversion/base/layers.h"
#include "conversion/base/worker_group.h"
#include "conversion/bmp/rle_changes.h"
#include "conversion/bmp/row_decoder.h"
#include "conversion/frame_run/frame_record_bytes.h"
#include "framerun/byte_source.h"
#include "framerun/dither.h"
#include "framerun/file_identity.h"
#include "framerun/palette.h"

namespace framerun::frame_run {

class FrameRecordBuilder;

// Keeps its buffers from frame to frame: one per thread.
class FrameEncoder {
  public:
    // Appends the frame record of the frame file fileName, looked up in the
    // folder of the descriptor directory (AT_FDCWD: the current directory),
    // to record, leaving record as it was on a failure: EFOpenError,
    // EReadError, EInvalidGraphic or EOSError (base/failures.h), as
    // bmp/header.h reads the headers. A frame file that is the file output
    // leads to raises OutputIsAFrame instead of being read.
    void EncodeFile(int directory, const std::string& fileName, FrameRecordBytes& record,
                    const std::optional<FileIdentity>& output = std::nullopt);
    // The same for fileName in the current directory.
    void EncodeFile(const std::string& fileName, FrameRecordBytes& record);

    // The same for a frame file that holds bytes.
    void EncodeBytes(std::span<const std::uint8_t> bytes, FrameRecordBytes& record);

    // Frames from now on are reduced with dithering (colour/dither.h): their
    // colours are read and reduced a band of rows at a time, with what
    // dithering carries from row to row passed on from band to band, which
    // gives exactly the reduction of the whole picture at once. Dither::None,
    // the default, is the reduction of each pixel on its own. An uncompressed
    // 4-bit frame keeps its own table either way. One reducer serves the
    // frames from here on, in the order they are encoded: with diffusion, a
    // frame of the size of the one dithered before continues from it
    // (colour/dither.h), and so does one with ordered dithering, so that the
    // frames of a series are given in order.
    void SetDither(colour::Dither dither) noexcept {
        dither_ = dither;
        reducer_.reset();
    }
    // Frames from now on are reduced to the colours of palette (the format's
    // by default), and an index written is that colour's place in it; an
    // uncompressed 4-bit frame's own colours too are written by their place
    // in palette (else their red component, as always).
    void SetPalette(colour::Palette palette) noexcept {
        palette_ = palette;
        reducer_.reset();
    }
    // Frames from now on whose header has an alpha mask are laid on
    // background by their alpha before they are reduced (bmp/row_decoder.h);
    // nothing, the default, ignores alpha.
    void SetBackground(std::optional<colour::Colour> background) noexcept {
        background_ = background;
    }
    // Dithered frames from now on may have their rows reduced by up to
    // threads threads at once (the caller's among them) where they are
    // large: the indexes are the same for any number.
    void SetThreads(unsigned threads) noexcept {
        threads_ = threads;
        reducer_.reset();
    }

    // The size of the frame encoded last, as its file gives it.
    int LastWidth() const noexcept { return lastWidth_; }
    int LastHeight() const noexcept { return lastHeight_; }

  private:
    void Encode(ByteSource& source, FrameRecordBytes& record);
    // The colours of every pixel, rows top to bottom, reduced with dither_.
    void EncodeDithered(ByteSource& source, const bmp::BmpInfo& info, FrameRecordBuilder& builder);
    // The colours of rows picture rows of an uncompressed picture from row
    // first, into rgb_.
    void DecodeColourRows(ByteSource& source, const bmp::BmpInfo& info, bmp::BmpRowDecoder& decoder,
                          std::uint64_t first, std::uint64_t rows);
    // The same for a direct picture from a source read from several threads
    // at once, the rows shared among workers (the reducer's).
    void ShareColourRows(WorkerGroup& workers, ByteSource& source, const bmp::BmpInfo& info,
                         const bmp::BmpRowDecoder& decoder, std::uint64_t first,
                         std::uint64_t rows);
    // Adds the indexes of a large dithered frame's band to builder, the
    // pieces of the record built by workers at once.
    void ShareRecord(WorkerGroup& workers, std::span<const std::uint8_t> indexes,
                     FrameRecordBuilder& builder);
    // The colours of a table picture's values, three bytes each.
    static void TableColours(const bmp::BmpInfo& info, std::span<const std::uint8_t> values,
                             std::span<std::uint8_t> rgb);

    // How Encode takes the pixel data, one way for each kind: RLE data
    // decoded whole; rows that fit in a band read and decoded a band at a
    // time; longer rows read and decoded a piece at a time.
    void EncodeRle(ByteSource& source, const bmp::BmpInfo& info, const bmp::ValueMap& map,
                   FrameRecordBuilder& builder);
    void EncodeBands(ByteSource& source, const bmp::BmpInfo& info, bmp::BmpRowDecoder& decoder,
                     FrameRecordBuilder& builder);
    void EncodeLongRows(ByteSource& source, const bmp::BmpInfo& info, bmp::BmpRowDecoder& decoder,
                        FrameRecordBuilder& builder);
    // All of an RLE picture's data, where the source holds it or else read
    // into data_.
    std::span<const std::uint8_t> RleData(ByteSource& source, const bmp::BmpInfo& info);
    // The length bytes from offset, where the source holds them or else read
    // into band_ (which holds length bytes at least); fewer where the data
    // ends.
    std::span<const std::uint8_t> Band(ByteSource& source, std::uint64_t offset,
                                       std::size_t length);

    ByteBuffer head_;                  // a frame file's first bytes, or all of it
    std::vector<std::uint8_t> band_;   // stored rows as read
    std::vector<std::uint8_t> keys_;   // one row, or a piece of one, decoded
    bmp::KeyChanges changes_;          // one row, decoded as its changes
    ByteBuffer data_;                  // compressed pixel data, read
    std::vector<std::uint8_t> plane_;  // a large compressed picture, decoded
    bmp::RleRowChanges rleRows_;       // a compressed picture, decoded as changes
    colour::Dither dither_ = colour::Dither::None;
    colour::Palette palette_ = colour::Palette::Format;
    std::optional<colour::Colour> background_;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    std::vector<std::uint8_t> rgb_;  // a band of a dithered frame's colours
    unsigned threads_ = 1;
    // Where the reducer's threads share a large dithered frame's rows: a
    // buffer of stored rows for each.
    std::vector<std::vector<std::uint8_t>> shareBands_;
    std::vector<FrameRecordBytes> shareRecords_;     // a piece of record for each
    std::optional<colour::PictureReducer> reducer_;  // made at the first dithered frame
};

}  // namespace framerun::frame_run
