/* Test tool: waits for a top-level window with the given title on the X display and
 * asks it to close the way a window manager does (a WM_DELETE_WINDOW message).
 *   close_window TITLE [SECONDS]      exit 0 when the request was sent, 1 on time-out */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int ignore_x_error(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static Window find_titled(Display* d, Window w, const char* title) {
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        if (same) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
        }
    }
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = find_titled(d, kids[i], title);
        if (kids) XFree(kids);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: close_window TITLE [SECONDS]\n");
        return 2;
    }
    double seconds = argc > 2 ? atof(argv[2]) : 20.0;
    /* A window may vanish between listing and asking about it: ignore such errors
     * instead of letting Xlib's default handler end the tool. */
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "close_window: cannot open the display\n");
        return 2;
    }
    time_t until = time(NULL) + (time_t)seconds;
    Window w = 0;
    while (!(w = find_titled(d, DefaultRootWindow(d), argv[1]))) {
        if (time(NULL) > until) {
            fprintf(stderr, "close_window: no window titled \"%s\"\n", argv[1]);
            return 1;
        }
        usleep(50000);
    }
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}
