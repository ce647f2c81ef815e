// The fields window's GTK twins, built once on GTK 3 and once on GTK 4, for the tests that need a target
// built on another toolkit: a single-line field ("single", a GtkEntry; in GTK 4 its focus and text are its
// inner GtkText's) and a multi-line field ("multi", a GtkTextView). GTK 3's accessibility bridge answers over
// a D-Bus connection of its own with each client; GTK 4 speaks AT-SPI through an implementation of its own
// (no cache object, other event timing). Both count text in characters where Qt counts UTF-16 units. Same
// line protocol as the Qt fields window, as far as it goes: reports
//   ready <window id>
//   text <field> <percent-encoded text>      a field's text after each change
//   done <command>                           a command was carried out
// and commands
//   focus <field> | set <field> <percent-encoded text> | select <field> <start> <length> (UTF-16) | quit
// Arguments (GTK 3): --terminal <class>: the window plays a terminal under that WM_CLASS class, whose
// Shift+Insert in "multi" pastes the primary selection, read through the toolkit's clipboard, and which stays
// off the accessibility bus (as the tests' terminals do: keys are the way in).
#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#if GTK_MAJOR_VERSION >= 4
#include <gdk/x11/gdkx.h>
#else
#include <gdk/gdkx.h>
#endif
#include <string>
#include <unistd.h>

namespace {

GtkWidget* window = nullptr;
GtkWidget* single = nullptr;
GtkWidget* multi = nullptr;

void report(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string percentEncoded(const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char byte : std::string(text)) {
        if (g_ascii_isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += char(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && g_ascii_isxdigit(text[index + 1]) &&
            g_ascii_isxdigit(text[index + 2])) {
            decoded +=
                char(g_ascii_xdigit_value(text[index + 1]) * 16 + g_ascii_xdigit_value(text[index + 2]));
            index += 2;
        } else {
            decoded += text[index];
        }
    }
    return decoded;
}

std::string multiText() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string value = text;
    g_free(text);
    return value;
}

std::string singleText() {
#if GTK_MAJOR_VERSION >= 4
    return gtk_editable_get_text(GTK_EDITABLE(single));
#else
    return gtk_entry_get_text(GTK_ENTRY(single));
#endif
}

void singleChanged(GtkEditable*, gpointer) {
    report("text single " + percentEncoded(singleText().c_str()));
}

void multiChanged(GtkTextBuffer*, gpointer) {
    report("text multi " + percentEncoded(multiText().c_str()));
}

#if GTK_MAJOR_VERSION < 4
void insertPrimarySelection(GtkClipboard*, const gchar* text, gpointer) {
    if (text)
        gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi)), text, -1);
}

// Shift+Insert pastes the primary selection, as terminals take it.
gboolean pastePrimarySelection(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_Insert ||
        (event->state & gtk_accelerator_get_default_mod_mask()) != GDK_SHIFT_MASK)
        return FALSE;
    gtk_clipboard_request_text(gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY),
                               insertPrimarySelection, nullptr);
    return TRUE;
}
#endif

// GTK counts characters; the protocol counts UTF-16 units.
gint characterOffset(const std::string& utf8, long utf16Offset) {
    const char* position = utf8.c_str();
    gint characters = 0;
    for (long units = 0; units < utf16Offset && *position; ++characters) {
        units += g_utf8_get_char(position) > 0xFFFF ? 2 : 1;
        position = g_utf8_next_char(position);
    }
    return characters;
}

void carryOut(const std::string& command) {
    gchar** parts = g_strsplit(command.c_str(), " ", 4);
    const guint count = g_strv_length(parts);
    const std::string verb = count > 0 ? parts[0] : "";
    const std::string name = count > 1 ? parts[1] : "";
    GtkWidget* field = name == "single" ? single : name == "multi" ? multi : nullptr;
    if (verb == "focus" && field) {
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(field);
    } else if (verb == "set" && field) {
        const std::string text = percentDecoded(count > 2 ? parts[2] : "");
        if (field == single)
#if GTK_MAJOR_VERSION >= 4
            gtk_editable_set_text(GTK_EDITABLE(single), text.c_str());
#else
            gtk_entry_set_text(GTK_ENTRY(single), text.c_str());
#endif
        else
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi)), text.c_str(), -1);
    } else if (verb == "select" && field && count > 3) {
        const long start = std::strtol(parts[2], nullptr, 10);
        const long length = std::strtol(parts[3], nullptr, 10);
        if (field == single) {
            const std::string text = singleText();
            gtk_editable_select_region(GTK_EDITABLE(single), characterOffset(text, start + length),
                                       characterOffset(text, start));
        } else {
            const std::string text = multiText();
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi));
            GtkTextIter from;
            GtkTextIter to;
            gtk_text_buffer_get_iter_at_offset(buffer, &from, characterOffset(text, start));
            gtk_text_buffer_get_iter_at_offset(buffer, &to, characterOffset(text, start + length));
            gtk_text_buffer_select_range(buffer, &to, &from);
        }
    } else if (verb == "quit") {
        // Leaves at once: what GTK keeps until the process ends is no concern of the tests.
        std::fflush(stdout);
        _exit(0);
    }
    g_strfreev(parts);
    report("done " + command);
}

gboolean readCommands(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF) {
        std::fflush(stdout);
        _exit(0);
    }
    if (status == G_IO_STATUS_NORMAL && line) {
        std::string command(line, length);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        carryOut(command);
    }
    g_free(line);
    return TRUE;
}

#if GTK_MAJOR_VERSION >= 4
// Once the window is on screen: its surface has an X window then.
void mapped(GtkWidget*, gpointer) {
    const GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    report("ready " + std::to_string(gdk_x11_surface_get_xid(const_cast<GdkSurface*>(surface))));
}
#endif

} // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    // Settings from memory: no settings daemon is started on the test bus for this window.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    gdk_set_allowed_backends("x11");
#if GTK_MAJOR_VERSION >= 4
    // Drawn in software: the display has no GPU, and a GL context costs a start of seconds there. No
    // program name, as gtk_init() sets none: the window names neither its class nor its application.
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    gtk_init();
    window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "GTK 4 fields");
#else
    const bool terminal = argc > 2 && std::strcmp(argv[1], "--terminal") == 0;
    if (terminal)
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
    gtk_init(&argc, &argv);
    if (terminal)
        gdk_set_program_class(argv[2]);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK fields");
#endif
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    single = gtk_entry_new();
    multi = gtk_text_view_new();
    gtk_widget_set_vexpand(multi, TRUE);
    GtkWidget* label = gtk_label_new("Text above the fields");
#if GTK_MAJOR_VERSION >= 4
    gtk_box_append(GTK_BOX(box), label);
    gtk_box_append(GTK_BOX(box), single);
    gtk_box_append(GTK_BOX(box), multi);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_accessible_update_property(GTK_ACCESSIBLE(single), GTK_ACCESSIBLE_PROPERTY_LABEL, "single", -1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(multi), GTK_ACCESSIBLE_PROPERTY_LABEL, "multi", -1);
    g_signal_connect(window, "map", G_CALLBACK(mapped), nullptr);
#else
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_container_add(GTK_CONTAINER(box), single);
    gtk_container_add(GTK_CONTAINER(box), multi);
    gtk_container_add(GTK_CONTAINER(window), box);
    atk_object_set_name(gtk_widget_get_accessible(single), "single");
    atk_object_set_name(gtk_widget_get_accessible(multi), "multi");
#endif
    g_signal_connect(single, "changed", G_CALLBACK(singleChanged), nullptr);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi)), "changed", G_CALLBACK(multiChanged),
                     nullptr);
#if GTK_MAJOR_VERSION < 4
    if (terminal)
        g_signal_connect(multi, "key-press-event", G_CALLBACK(pastePrimarySelection), nullptr);
#endif

    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), readCommands, nullptr);

#if GTK_MAJOR_VERSION >= 4
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(single);
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
#else
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(single);
    report("ready " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    gtk_main();
    return 0;
#endif
}
