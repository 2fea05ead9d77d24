/* What another program on the desktop does to the one under test:
 *   outsider destroy WINDOW  destroys the window (XDestroyWindow), as any client may
 *   outsider socket PATH     leaves a Unix socket at PATH */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int destroy(const char *id)
{
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    XDestroyWindow(display, (Window)strtoul(id, NULL, 0));
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

static int unixSocket(const char *path)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path)
        return 2;
    strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, (struct sockaddr *)&address, sizeof address) != 0)
        return 1;
    close(fd);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "destroy") == 0)
        return destroy(argv[2]);
    if (argc == 3 && strcmp(argv[1], "socket") == 0)
        return unixSocket(argv[2]);
    fprintf(stderr, "usage: outsider destroy WINDOW | socket PATH\n");
    return 2;
}
