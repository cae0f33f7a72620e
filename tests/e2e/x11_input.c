/* X11 helpers for the click-through tests.
 *   x11_input target X Y W H   maps a window below every other one and prints
 *                              "ready" then "press X Y" (screen coordinates)
 *                              for each button press it receives
 *   x11_input grab-key KEYSYM  holds a Ctrl+Alt+KEYSYM grab on the root
 *                              window, as another program would; prints "ready"
 *   x11_input input-rects ID   prints how many rectangles make up the input
 *                              shape of window ID (0: it lets input through) */
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int target(Display* display, int x, int y, int w, int h)
{
    XSetWindowAttributes attributes = {0};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = ButtonPressMask | ExposureMask;
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)w, (unsigned)h, 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapWindow(display, window);
    XLowerWindow(display, window);
    XSync(display, False);
    printf("ready 0x%lx\n", window);
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress) {
            printf("press %d %d\n", event.xbutton.x_root, event.xbutton.y_root);
            fflush(stdout);
        }
    }
    return 0;
}

static int grabKey(Display* display, const char* keysym)
{
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    if (code == 0) return 1;
    XGrabKey(display, code, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
    return 0;
}

static int inputRects(Display* display, Window window)
{
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    printf("%d\n", count);
    return 0;
}

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    if (argc == 6 && strcmp(argv[1], "target") == 0)
        return target(display, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    if (argc == 3 && strcmp(argv[1], "grab-key") == 0) return grabKey(display, argv[2]);
    if (argc == 3 && strcmp(argv[1], "input-rects") == 0)
        return inputRects(display, (Window)strtoul(argv[2], NULL, 0));
    fprintf(stderr, "usage: x11_input target X Y W H | grab-key KEYSYM | input-rects WINDOW_ID\n");
    return 2;
}
