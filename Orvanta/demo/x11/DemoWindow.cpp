// The window `orvanta demo` watches, and the end-to-end tests' meeting window: built-in
// slides that change on a timer or on request, optionally framed like a video meeting
// (animated participant tiles, a ticking clock, a border that jumps to whoever speaks,
// a pointer moving over the slide).
//
//   orvanta-demo-window [--title TEXT] [--interval SECONDS] [--meeting] SLIDE.png...
//
// Prints "window <id>" once the window is shown, then reads commands on standard input:
//   next                 show the next slide          close    close the window and exit
//   pointer X Y          (meeting) the pointer stops wandering and rests at X, Y of the slide
// and answers each with "ok". End of input leaves the window running.

#include "OrvantaKit/describer/png/PngCodec.hpp"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Layout {
    int width = 0, height = 0;
    int slideX = 0, slideY = 0;
    bool meeting = false;
};

constexpr int tileCount = 4;
constexpr int tileWidth = 240, tileHeight = 150;
const char* const participants[tileCount] = {"Alice Moreau", "Bongani Dube", "Chen Wei",
                                             "Dana Kowalski"};

class DemoWindow {
  public:
    DemoWindow(std::vector<orvanta::Image> slides, const std::string& title, bool meeting)
        : slides_(std::move(slides)) {
        const orvanta::Image& first = slides_.front();
        layout_.meeting = meeting;
        layout_.slideX = meeting ? 20 : 0;
        layout_.slideY = meeting ? 60 : 0;
        layout_.width = first.width() + (meeting ? 40 + tileWidth + 20 : 0);
        layout_.height = std::max(first.height() + (meeting ? 80 : 0),
                                  meeting ? 60 + tileCount * (tileHeight + 10) + 10 : 0);
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot connect to the X server");
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0x202124,
                                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          std::uint16_t(layout_.width), std::uint16_t(layout_.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        setProperty("_NET_WM_NAME", "UTF8_STRING", title);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, std::uint32_t(title.size()), title.data());
        const char wmClass[] = "orvanta-demo\0OrvantaDemo";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        // Slides are drawn off screen first and shown with one copy, so a capture never
        // sees half of one slide over the other, as with a real meeting's video.
        offscreen_ = xcb_generate_id(connection_);
        int slideWidth = 0, slideHeight = 0;
        for (const orvanta::Image& slide : slides_) {
            slideWidth = std::max(slideWidth, slide.width());
            slideHeight = std::max(slideHeight, slide.height());
        }
        xcb_create_pixmap(connection_, screen->root_depth, offscreen_, window_,
                          std::uint16_t(slideWidth), std::uint16_t(slideHeight));
        gc_ = xcb_generate_id(connection_);
        font_ = xcb_generate_id(connection_);
        xcb_open_font(connection_, font_, 5, "fixed");
        const std::uint32_t gcValues[] = {0xFFFFFF, 0x202124, font_};
        xcb_create_gc(connection_, gc_, window_,
                      XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, gcValues);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }

    ~DemoWindow() {
        xcb_free_pixmap(connection_, offscreen_);
        xcb_disconnect(connection_);
    }

    int fd() const { return xcb_get_file_descriptor(connection_); }
    xcb_window_t id() const { return window_; }
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    void drawAll() {
        fill(0x202124, 0, 0, layout_.width, layout_.height);
        drawSlide();
        if (layout_.meeting)
            drawChrome();
        xcb_flush(connection_);
    }

    void restPointer(int x, int y) {
        restingAt_ = {x, y};
        if (layout_.meeting)
            drawPointer();
        xcb_flush(connection_);
    }

    void nextSlide() {
        current_ = (current_ + 1) % slides_.size();
        drawSlide();
        if (layout_.meeting)
            drawPointer();
        xcb_flush(connection_);
    }

    // One step of the meeting's animation (four times a second).
    void animate() {
        if (!layout_.meeting)
            return;
        ++frame_;
        drawChrome();
        xcb_flush(connection_);
    }

    void handleEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_EXPOSE)
                drawAll();
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
                mapped_ = true;
            std::free(event);
        }
    }

    // Waits until the window is on screen. A window manager that is still starting can
    // drop the request to map it, so the request is repeated now and then.
    bool waitUntilMapped(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        auto nextRequestAt = Clock::now() + std::chrono::seconds(2);
        while (!mapped_ && !broken() && Clock::now() < deadline) {
            pollfd descriptor{fd(), POLLIN, 0};
            ::poll(&descriptor, 1, 100);
            handleEvents();
            if (!mapped_ && Clock::now() >= nextRequestAt) {
                xcb_map_window(connection_, window_);
                xcb_flush(connection_);
                nextRequestAt = Clock::now() + std::chrono::seconds(2);
            }
        }
        return mapped_;
    }

    // Waits until the server has carried out everything sent so far.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
            nullptr);
        xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    void setProperty(const char* name, const char* type, const std::string& value) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom(name), atom(type), 8,
                            std::uint32_t(value.size()), value.data());
    }

    void fill(std::uint32_t colour, int x, int y, int w, int h) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t rectangle{std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                                  std::uint16_t(h)};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
    }

    void text(int x, int y, const std::string& line) {
        const std::uint32_t colours[] = {0xFFFFFF, 0x202124};
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, colours);
        xcb_image_text_8(connection_, std::uint8_t(line.size()), window_, gc_, std::int16_t(x),
                         std::int16_t(y), line.c_str());
    }

    // Part of the current slide, in requests small enough for any server.
    void putSlideRect(int sx, int sy, int w, int h) {
        const orvanta::Image& slide = slides_[current_];
        sx = std::max(sx, 0);
        sy = std::max(sy, 0);
        w = std::min(w, slide.width() - sx);
        h = std::min(h, slide.height() - sy);
        if (w <= 0 || h <= 0)
            return;
        const int rowsPerRequest = std::max(1, 60000 / w);
        std::vector<std::uint8_t> buffer;
        for (int top = sy; top < sy + h; top += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, sy + h - top);
            buffer.resize(std::size_t(w) * 4 * std::size_t(rows));
            for (int r = 0; r < rows; ++r)
                std::memcpy(&buffer[std::size_t(r) * std::size_t(w) * 4],
                            slide.row(top + r) + std::size_t(sx) * 4, std::size_t(w) * 4);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, offscreen_, gc_, std::uint16_t(w),
                          std::uint16_t(rows), std::int16_t(sx), std::int16_t(top), 0, 24,
                          std::uint32_t(buffer.size()), buffer.data());
        }
        xcb_copy_area(connection_, offscreen_, window_, gc_, std::int16_t(sx), std::int16_t(sy),
                      std::int16_t(layout_.slideX + sx), std::int16_t(layout_.slideY + sy),
                      std::uint16_t(w), std::uint16_t(h));
    }

    void drawSlide() { putSlideRect(0, 0, slides_[current_].width(), slides_[current_].height()); }

    // A small arrow that wanders over the slide; the slide is restored where it was.
    void drawPointer() {
        const int size = 16;
        putSlideRect(pointerX_, pointerY_, size, size + 4);
        const int w = slides_[current_].width(), h = slides_[current_].height();
        if (restingAt_) {
            pointerX_ = std::clamp(restingAt_->first, 0, w - size);
            pointerY_ = std::clamp(restingAt_->second, 0, h - size - 4);
        } else {
            pointerX_ = int(w / 2 + std::cos(frame_ * 0.21) * w * 0.35);
            pointerY_ = int(h / 2 + std::sin(frame_ * 0.13) * h * 0.35);
        }
        const int x = layout_.slideX + pointerX_, y = layout_.slideY + pointerY_;
        for (int row = 0; row < size; ++row)
            fill(row % 2 ? 0x000000 : 0xFFFFFF, x, y + row, std::max(1, row * 3 / 4), 1);
    }

    void drawChrome() {
        // The meeting's name and a clock that ticks every second.
        std::time_t now = std::time(nullptr);
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
        text(layout_.slideX, 30, "Weekly Sync - Product Team");
        text(layout_.width - 90, 30, clock);

        const int speaking = int(frame_ / 8) % tileCount; // a new speaker every 2 s
        const int left = layout_.slideX + slides_[current_].width() + 20;
        for (int i = 0; i < tileCount; ++i) {
            const int top = 60 + i * (tileHeight + 10);
            fill(i == speaking ? 0x34A853 : 0x202124, left - 4, top - 4, tileWidth + 8,
                 tileHeight + 8);
            fill(0x3C4043, left, top, tileWidth, tileHeight);
            // A head and shoulders that sway as people do on camera.
            const int sway = int(std::sin((frame_ + i * 3) * 0.7) * 12);
            const int nod = int(std::cos((frame_ + i * 5) * 0.9) * 5);
            const std::uint32_t skin[] = {0xE0AC69, 0x8D5524, 0xF1C27D, 0xC68642};
            fill(skin[i], left + tileWidth / 2 - 25 + sway, top + 25 + nod, 50, 55);
            fill(0x5F6368 + std::uint32_t(i) * 0x101010, left + tileWidth / 2 - 55 + sway,
                 top + 85 + nod, 110, tileHeight - 90 - nod);
            text(left + 8, top + tileHeight - 8, participants[i]);
        }
        drawPointer();
    }

    std::vector<orvanta::Image> slides_;
    Layout layout_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_pixmap_t offscreen_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_font_t font_ = 0;
    std::size_t current_ = 0;
    long frame_ = 0;
    bool mapped_ = false;
    int pointerX_ = 0, pointerY_ = 0;
    std::optional<std::pair<int, int>> restingAt_;
};

} // namespace

int main(int argc, char** argv) {
    std::string title = "Orvanta Demo";
    double interval = 0;
    bool meeting = false;
    std::vector<orvanta::Image> slides;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (argument == "--interval" && i + 1 < argc) {
            interval = std::atof(argv[++i]);
        } else if (argument == "--meeting") {
            meeting = true;
        } else {
            std::string error;
            auto image = orvanta::PngCodec::decode(argument, &error);
            if (!image) {
                std::cerr << "orvanta-demo-window: cannot read " << argument << ": " << error
                          << "\n";
                return 2;
            }
            slides.push_back(*image);
        }
    }
    if (slides.empty()) {
        std::cerr << "Usage: orvanta-demo-window [--title TEXT] [--interval SECONDS] [--meeting] "
                     "SLIDE.png...\n";
        return 2;
    }
    try {
        DemoWindow window(std::move(slides), title, meeting);
        if (!window.waitUntilMapped(std::chrono::seconds(30)))
            throw std::runtime_error("the window was never shown");
        window.drawAll();
        window.sync();
        std::cout << "window " << window.id() << std::endl;

        Clock::time_point nextSlideAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(interval));
        auto nextFrameAt = Clock::now();
        bool input = true;
        std::string line;
        while (!window.broken()) {
            auto now = Clock::now();
            if (meeting && now >= nextFrameAt) {
                window.animate();
                nextFrameAt = now + std::chrono::milliseconds(250);
            }
            if (interval > 0 && now >= nextSlideAt) {
                window.nextSlide();
                nextSlideAt = now + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(interval));
            }
            Clock::time_point wake = meeting ? nextFrameAt : now + std::chrono::seconds(1);
            if (interval > 0)
                wake = std::min(wake, nextSlideAt);
            int timeout = int(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now())
                       .count()));
            pollfd fds[2] = {{window.fd(), POLLIN, 0}, {0, short(input ? POLLIN : 0), 0}};
            ::poll(fds, input ? 2 : 1, timeout);
            window.handleEvents();
            if (input && (fds[1].revents & (POLLIN | POLLHUP))) {
                char buffer[256];
                ssize_t count = ::read(0, buffer, sizeof buffer);
                if (count <= 0) {
                    input = false; // no more commands; keep showing the slides
                    continue;
                }
                line.append(buffer, std::size_t(count));
                for (std::size_t end; (end = line.find('\n')) != std::string::npos;) {
                    std::string command = line.substr(0, end);
                    line.erase(0, end + 1);
                    if (command == "close") {
                        std::cout << "ok" << std::endl;
                        return 0;
                    }
                    int x = 0, y = 0;
                    if (command == "next")
                        window.nextSlide();
                    else if (std::sscanf(command.c_str(), "pointer %d %d", &x, &y) == 2)
                        window.restPointer(x, y);
                    window.sync();
                    std::cout << "ok" << std::endl;
                }
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "orvanta-demo-window: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
