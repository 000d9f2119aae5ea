// Helpers for the window's tests: a conversion job the test holds in hand,
// typing into a widget, and frame files on disk.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "framerun/failures.h"

namespace framerun::gui::test {

// A job that records how it was called, reports its first frame as written
// and then waits until the test releases it or the window asks it to stop.
// It must outlive the window that runs it.
class HeldJob {
  public:
    struct Call {
        std::int32_t first = 0;
        std::int32_t last = 0;
        std::string outputName;
    };

    JobRunner::JobFunction Function() {
        return [this](std::int32_t first, std::int32_t last, const std::string& outputName,
                      const framerun::job::JobOptions& options) {
            {
                const std::lock_guard lock(mutex_);
                calls_.push_back({first, last, outputName});
            }
            if (options.progress) {
                options.progress(1, framerun::job::FrameCount(first, last));
            }
            std::unique_lock lock(mutex_);
            while (!released_) {
                if (options.stop && options.stop->load()) {
                    sawStop_ = true;
                    return framerun::job::JobResult{1, true, std::nullopt};
                }
                // Wakes now and then to look at the stop request, which
                // comes without a notification.
                changed_.wait_for(lock, std::chrono::milliseconds(5));
            }
            if (failure_) {
                throw Exception(*failure_);
            }
            return framerun::job::JobResult{1, false, std::nullopt};
        };
    }

    // Lets the job end, by failing with this message when one is given.
    void Release(std::optional<std::string> failure = std::nullopt) {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<Call> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    bool SawStop() const {
        const std::lock_guard lock(mutex_);
        return sawStop_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    bool released_ = false;
    bool sawStop_ = false;
    std::optional<std::string> failure_;
};

// Sends one key press and release carrying this text, as typing does.
inline void TypeKey(QWidget* widget, int key, const QString& text,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Types text character by character.
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const int key = c.unicode() < 0x80 ? c.toUpper().unicode() : int{Qt::Key_unknown};
        TypeKey(widget, key, QString(c));
    }
}

// A 24-bit bottom-up BMP file of the given colours, rows from top to bottom,
// each colour as 0xRRGGBB.
inline QByteArray Bmp24(int width, int height, const std::vector<std::uint32_t>& rgb) {
    const int rowSize = (width * 3 + 3) / 4 * 4;
    const int pixelBytes = rowSize * height;
    QByteArray file;
    auto put16 = [&file](int v) {
        file.append(static_cast<char>(v & 0xFF));
        file.append(static_cast<char>((v >> 8) & 0xFF));
    };
    auto put32 = [&put16](std::int64_t v) {
        put16(static_cast<int>(v & 0xFFFF));
        put16(static_cast<int>((v >> 16) & 0xFFFF));
    };
    file.append("BM");
    put32(14 + 40 + pixelBytes);
    put32(0);
    put32(14 + 40);
    put32(40);
    put32(width);
    put32(height);
    put16(1);   // planes
    put16(24);  // bits per pixel
    put32(0);   // uncompressed
    put32(pixelBytes);
    put32(3780);  // 96 dpi
    put32(3780);
    put32(0);
    put32(0);
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = rgb.at(static_cast<std::size_t>(row * width + x));
            file.append(static_cast<char>(c & 0xFF));          // blue
            file.append(static_cast<char>((c >> 8) & 0xFF));   // green
            file.append(static_cast<char>((c >> 16) & 0xFF));  // red
        }
        file.append(QByteArray(rowSize - width * 3, '\0'));
    }
    return file;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes dir the current directory for its lifetime.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const QString& dir) : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir);
    }
    ~CurrentDirectory() { QDir::setCurrent(previous_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

  private:
    QString previous_;
};

}  // namespace framerun::gui::test
