// A stand-in for a panel's XEmbed system tray on the X display: it takes the
// _NET_SYSTEM_TRAY_S<screen> selection, announces itself with a MANAGER
// message as a panel does, prints "ready", and prints "dock <window>" for
// every icon that asks to be docked. It embeds nothing.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The 0 asks the server to create the atom if no client has named it yet. The reply is malloc'ed
// by xcb, hence std::free; a failed request yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

int main()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t manager = atom(connection, "MANAGER");
    const xcb_atom_t opcode = atom(connection, "_NET_SYSTEM_TRAY_OPCODE");

    const xcb_window_t tray = xcb_generate_id(connection);
    // An unmapped, input-only window that exists to own the selection and receive the dock
    // requests.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, tray, screen->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Ownership comes before the announcement, because clients answer MANAGER by looking up the
    // selection's owner.
    xcb_set_selection_owner(connection, tray, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t announce {};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = tray;
    // Clients waiting for a tray select structure events on the root window, so this mask is what
    // reaches them.
    xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&announce));
    // xcb buffers requests; without the flush, "ready" could be printed before the server has been
    // sent them. Standard output is flushed too, as it is buffered when it goes to a pipe.
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);

    constexpr uint32_t requestDock = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client, as dock requests are, and must be
        // masked off before comparing.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // In a tray message, data32[1] holds the operation and data32[2] the icon's window.
            if (message->type == opcode && message->data.data32[1] == requestDock) {
                std::printf("dock %u\n", message->data.data32[2]);
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
