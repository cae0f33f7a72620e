/* A drag source for the drop tests: a small window at X Y (no window manager
 * needed) that offers URI as a link when dragged with the first button.
 *   drag_source X Y URI
 * Prints "ready" once shown, "begin" when a drag starts and "end" when it is
 * over (the target has finished with the drop, or refused it). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char* dragged_uri;

static void say(const char* what)
{
    printf("%s\n", what);
    fflush(stdout);
}

static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                        gpointer user_data)
{
    (void)widget, (void)context, (void)time, (void)user_data;
    if (info == 0) {
        gchar* uris[] = {(gchar*)dragged_uri, NULL};
        gtk_selection_data_set_uris(data, uris);
    } else {
        gtk_selection_data_set_text(data, dragged_uri, -1);
    }
}

static void on_begin(GtkWidget* widget, GdkDragContext* context, gpointer user_data)
{
    (void)widget, (void)context, (void)user_data;
    say("begin");
}

static void on_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data)
{
    (void)widget, (void)context, (void)user_data;
    say("end");
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user_data)
{
    (void)widget, (void)event, (void)user_data;
    say("ready");
    return FALSE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 4) {
        fprintf(stderr, "usage: drag_source X Y URI\n");
        return 2;
    }
    dragged_uri = argv[3];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}, {"text/plain", 0, 1}, {"UTF8_STRING", 0, 1}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 3, GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
