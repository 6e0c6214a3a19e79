/*
 * Captures the current contents of one X window as a scaled image. The constructor redirects the
 * window with Composite, so the server keeps its contents in an off-screen pixmap, and notes
 * whether the MIT-SHM extension answers. Each grab names that pixmap and reads it, through a
 * reused shared-memory segment or otherwise a plain GetImage reply. It then converts the pixels to
 * the size makeStreamConfiguration chooses. Any failure to set up the segment turns shared memory
 * off for the grabber's lifetime.
 */
#include "OrvantaKit/capture/x11/X11FrameGrabber.hpp"

#include "OrvantaKit/capture/ImageScaling.hpp"
#include "OrvantaKit/capture/StreamConfiguration.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"

#include <xcb/composite.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <memory>

namespace orvanta::x11 {
namespace {

// XCB replies are allocated with malloc and must be freed with free; this owner does that on every
// path out.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T* pointer) {
    return Reply<T>(pointer, &std::free);
}

// Bits per pixel of Z-format images of `depth` on this server.
int bitsPerPixel(xcb_connection_t* connection, int depth) {
    // Searches the server's pixmap formats; a depth that is not listed gives 0, which grab treats
    // as unsupported.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

} // namespace

X11FrameGrabber::X11FrameGrabber(X11Session& session, xcb_window_t window)
    : session_(session), window_(window) {
    xcb_connection_t* connection = session_.connection();
    xcb_composite_redirect_window(connection, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm && shm->present) {
        auto version = reply(
            xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        // Shared memory is tried only if the extension is present and answers a version query.
        sharedMemoryOffered_ = version != nullptr;
    }
}

X11FrameGrabber::~X11FrameGrabber() {
    releaseSharedMemory();
}

bool X11FrameGrabber::ensureSharedMemory(std::size_t bytes) {
    if (!sharedMemoryOffered_)
        return false;
    // A segment far larger than needed (the window was large once) is given back: it is
    // held in our process and in the X server for as long as the watch lasts.
    if (shmSegment_ && shmSize_ >= bytes && shmSize_ <= 2 * bytes)
        return true;
    // Example: with 8 MB needed, a held segment of 10 MB returns above, while one of 20 MB is more
    // than twice the need and is released here and replaced.
    releaseSharedMemory();
    xcb_connection_t* connection = session_.connection();
    int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        sharedMemoryOffered_ = false;
        return false;
    }
    void* address = ::shmat(id, nullptr, 0);
    xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The attach is checked synchronously, so a server that cannot reach the segment is found here
    // rather than during a later grab; when shmat failed, no attach is sent.
    xcb_generic_error_t* error =
        address == reinterpret_cast<void*>(-1)
            ? nullptr
            : xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0));
    // Marked for removal at once: it disappears when both sides have detached.
    ::shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1) || error) {
        std::free(error);
        if (address != reinterpret_cast<void*>(-1))
            ::shmdt(address);
        sharedMemoryOffered_ = false; // e.g. a remote server: fall back to GetImage
        return false;
    }
    shmSegment_ = segment;
    shmAddress_ = address;
    shmSize_ = bytes;
    return true;
}

void X11FrameGrabber::releaseSharedMemory() {
    if (!shmSegment_)
        return;
    xcb_shm_detach(session_.connection(), shmSegment_);
    // The detach request is flushed before this side detaches.
    xcb_flush(session_.connection());
    ::shmdt(shmAddress_);
    shmSegment_ = 0;
    shmAddress_ = nullptr;
    shmSize_ = 0;
}

std::optional<Image> X11FrameGrabber::grab() {
    xcb_connection_t* connection = session_.connection();
    auto geometry =
        reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window_), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    int width = geometry->width, height = geometry->height, depth = geometry->depth;
    // Example: 1920 × 1080 is 2,073,600 pixels, or 8,294,400 bytes at four bytes each; a size
    // above maximumPixels gives no frame.
    if (std::uint64_t(width) * std::uint64_t(height) > maximumPixels)
        return std::nullopt;
    // Pixels are read as B, G, R, A bytes: 32 bits per pixel, least significant byte first.
    if (bitsPerPixel(connection, depth) != 32 ||
        xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;

    // A fresh pixmap is named on each grab and freed below, whether or not the read succeeded.
    xcb_pixmap_t pixmap = xcb_generate_id(connection);
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_composite_name_window_pixmap_checked(connection, window_, pixmap))) {
        std::free(error); // not viewable right now
        return std::nullopt;
    }
    std::optional<Image> image;
    std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (ensureSharedMemory(bytes)) {
        auto shmImage = reply(xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, pixmap, 0, 0, std::uint16_t(width), std::uint16_t(height),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSegment_, 0),
            nullptr));
        if (shmImage)
            image = convert(static_cast<const std::uint8_t*>(shmAddress_), width, height, depth);
    } else {
        auto plain = reply(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                              std::uint16_t(width), std::uint16_t(height), ~0u),
                                nullptr));
        // A reply shorter than width × height × 4 bytes is not converted.
        if (plain && std::size_t(xcb_get_image_data_length(plain.get())) >= bytes)
            image = convert(xcb_get_image_data(plain.get()), width, height, depth);
    }
    xcb_free_pixmap(connection, pixmap);
    xcb_flush(connection);
    return image;
}

std::optional<Image> X11FrameGrabber::convert(const std::uint8_t* data, int width, int height,
                                              int depth) {
    // The size follows the window as it is now, under the same rule as at the start.
    StreamConfiguration target = makeStreamConfiguration(Size{double(width), double(height)});
    // The stride is width × 4 because grab has checked for 32 bits per pixel; the last argument is
    // true for any depth other than 32, such as 24.
    return scaledBGRA(data, width, height, std::size_t(width) * 4, target.width, target.height,
                      depth != 32);
}

} // namespace orvanta::x11
