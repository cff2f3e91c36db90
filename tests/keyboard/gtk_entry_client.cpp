// A GTK 3 window holding one text entry, as a target of the insertion
// tests: `gtk_entry_client TITLE FILE` shows the entry under the window
// title TITLE and writes its whole text to FILE after every change (through
// a temporary file renamed over it, so a reader never sees half of it).
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string g_file;

void save(GtkEditable* entry, gpointer) {
  const std::string partial = g_file + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << gtk_entry_get_text(GTK_ENTRY(entry));
  }
  std::rename(partial.c_str(), g_file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: gtk_entry_client TITLE FILE\n");
    return 2;
  }
  g_file = argv[2];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 80);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "changed", G_CALLBACK(save), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  save(GTK_EDITABLE(entry), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
