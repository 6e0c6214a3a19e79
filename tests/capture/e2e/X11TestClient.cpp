// A small X client for the end-to-end tests: one window with a known title, class,
// size and drawn pattern, driven by lines on standard input.
//
//   x11_test_client --title TEXT --class INSTANCE,CLASS --size WxH [--type dock]
//
// Prints "window <id>" once the window is mapped and drawn, then answers each command
// with "ok" after the server has carried it out:
//   quadrants            red, green / blue, white quadrants (the start pattern)
//   fill RRGGBB          one colour over the whole window
//   title TEXT           new title
//   property NAME TYPE HEX   set a property to raw bytes; "property NAME none" deletes it
//   minimize             ask the window manager to iconify the window
//   restore              map the window again, which shows an iconified one
//   desktop N            ask the window manager to move the window to workspace N
//   close                destroy the window and exit
//   play FILE            play a sound file through a paplay child (ending the previous
//                        one), as browsers play from child processes
//   stop                 end the playing child
// The window carries the client's process ID (_NET_WM_PID), as toolkits set it.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t* connection;
xcb_window_t window;
xcb_window_t root;
xcb_gcontext_t gc;
int width = 640, height = 480;
std::vector<std::uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr);
    xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

void roundTrip() {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void fill(std::uint32_t colour, int x, int y, int w, int h) {
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t rectangle{std::int16_t(x), std::int16_t(y), std::uint16_t(w), std::uint16_t(h)};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &rectangle);
}

void draw() {
    if (colours.size() == 1) {
        fill(colours[0], 0, 0, width, height);
    } else {
        int halfW = width / 2, halfH = height / 2;
        fill(colours[0], 0, 0, halfW, halfH);
        fill(colours[1], halfW, 0, width - halfW, halfH);
        fill(colours[2], 0, halfH, halfW, height - halfH);
        fill(colours[3], halfW, halfH, width - halfW, height - halfH);
    }
    xcb_flush(connection);
}

void setTitle(const std::string& title) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, std::uint32_t(title.size()), title.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, std::uint32_t(title.size()), title.data());
}

pid_t player = 0;

void stopPlayer() {
    if (player > 0) {
        ::kill(player, SIGTERM);
        ::waitpid(player, nullptr, 0);
    }
    player = 0;
}

void play(const std::string& file) {
    stopPlayer();
    char* arguments[] = {const_cast<char*>("paplay"), const_cast<char*>(file.c_str()), nullptr};
    if (posix_spawnp(&player, "paplay", nullptr, nullptr, arguments, environ) != 0)
        player = 0;
}

void handleEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7F) == XCB_EXPOSE)
            draw();
        std::free(event);
    }
}

bool command(const std::string& line) {
    if (line == "quadrants") {
        colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        draw();
    } else if (line.rfind("fill ", 0) == 0) {
        colours = {std::uint32_t(std::stoul(line.substr(5), nullptr, 16))};
        draw();
    } else if (line.rfind("title ", 0) == 0) {
        setTitle(line.substr(6));
    } else if (line.rfind("property ", 0) == 0) {
        // "property NAME TYPE HEX": raw 8-bit bytes; "property NAME none" deletes it.
        std::istringstream words(line.substr(9));
        std::string name, type, hex;
        words >> name >> type >> hex;
        if (type == "none") {
            xcb_delete_property(connection, window, atom(name.c_str()));
        } else {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(name.c_str()),
                                atom(type.c_str()), 8, std::uint32_t(bytes.size()), bytes.data());
        }
    } else if (line.rfind("resize ", 0) == 0) {
        // "resize WxH"
        std::size_t end = 0;
        width = std::stoi(line.substr(7), &end);
        height = std::stoi(line.substr(7 + end + 1));
        const std::uint32_t size[] = {std::uint32_t(width), std::uint32_t(height)};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             size);
        draw();
    } else if (line == "minimize") {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_CHANGE_STATE");
        message.data.data32[0] = 3; // IconicState
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else if (line == "restore") {
        xcb_map_window(connection, window);
    } else if (line.rfind("desktop ", 0) == 0) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_WM_DESKTOP");
        message.data.data32[0] = std::uint32_t(std::stoul(line.substr(8)));
        message.data.data32[1] = 2; // from a pager: the user's own request
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else if (line.rfind("play ", 0) == 0) {
        play(line.substr(5));
    } else if (line == "stop") {
        stopPlayer();
    } else if (line == "close") {
        stopPlayer();
        xcb_destroy_window(connection, window);
        roundTrip();
        std::cout << "ok" << std::endl;
        return false;
    }
    roundTrip();
    std::cout << "ok" << std::endl;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string title = "Test Window", instance = "x11-test-client", className = "X11TestClient";
    std::string type;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--title")
            title = value;
        else if (option == "--class") {
            auto comma = value.find(',');
            instance = value.substr(0, comma);
            className = comma == std::string::npos ? value : value.substr(comma + 1);
        } else if (option == "--size")
            std::sscanf(value.c_str(), "%dx%d", &width, &height);
        else if (option == "--type")
            type = value;
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::cerr << "x11_test_client: cannot connect\n";
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    root = screen->root;
    window = xcb_generate_id(connection);
    std::uint32_t values[] = {screen->black_pixel,
                              XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    setTitle(title);
    const std::uint32_t pid = std::uint32_t(::getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::string wmClass = instance + '\0' + className + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, std::uint32_t(wmClass.size()), wmClass.data());
    if (!type.empty()) {
        std::string name = "_NET_WM_WINDOW_TYPE_" + type;
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        xcb_atom_t typeAtom = atom(name.c_str());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &typeAtom);
    }
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // A window manager still starting up may drop the map request: ask again until mapped.
    bool mapped = false;
    while (!mapped) {
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (::poll(&fd, 1, 500) == 0) {
            xcb_map_window(connection, window);
            xcb_flush(connection);
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            mapped = mapped || (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            return 1;
    }
    draw();
    roundTrip();
    std::cout << "window " << window << std::endl;

    std::string pending;
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}};
        ::poll(fds, 2, 200);
        handleEvents();
        if (xcb_connection_has_error(connection))
            return 1;
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[256];
        ssize_t count = ::read(0, buffer, sizeof buffer);
        if (count <= 0) {
            stopPlayer();
            return 0; // the test went away
        }
        pending.append(buffer, std::size_t(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!command(line))
                return 0;
        }
    }
}
