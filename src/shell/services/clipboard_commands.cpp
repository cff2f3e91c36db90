// plugin:clipboard-x|...: the system clipboard for pages (the CLIPBOARD
// selection, through GTK). Each format can be asked for and read: text, RTF,
// HTML, image and files; and whether the clipboard holds one of the
// program's own writes that no history is to record (`has_own_mark`). Writing puts one format up with a plain-text
// alternative where it has one. While listening, every change of owner is
// announced to the pages as "clipboard://changed" (no payload); the pages
// then read what they need.
//
// An image is read into a PNG file under the application data folder
// ("clipboard-images", named by a digest of its pixels: the same picture is
// the same file, written once, whole, through a temporary name); the answer
// is {path, size, width, height}. Files are read as {paths, size}. Images to
// write come as {path} or {base64}.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "base/log.hpp"
#include "records/json_writer.hpp"
#include "shell/services/call_args.hpp"
#include "shell/services/file_io.hpp"
#include "shell/services/image_names.hpp"
#include "text/unicode.hpp"

namespace mq::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "shell::clipboard";
constexpr const char* kChanged = "clipboard://changed";
constexpr const char* kRtfTargets[] = {"text/rtf", "application/rtf", "text/richtext"};
// The format the program's own clipboard writes that no history records
// carry (the desktop clipboard's, platform/x11/clipboard.hpp).
constexpr std::string_view kOwnMark = "application/x-mirabelquill-own";

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// The answer travels with a GTK request as its user data.
Responder* hold(Responder& responder) { return new Responder(std::move(responder)); }

bool has_target(GdkAtom* targets, int count, std::string_view name) {
  for (int i = 0; i < count; ++i) {
    gchar* atom = gdk_atom_name(targets[i]);
    const bool same = name == atom;
    g_free(atom);
    if (same) return true;
  }
  return false;
}

// Asks which targets the owner offers and answers `test(targets, count)`.
template <class Test>
ShellCommand has(Test test) {
  return [test](ShellCall&, Responder& responder) {
    auto* job = new std::pair<Responder, Test>(std::move(responder), test);
    gtk_clipboard_request_targets(
        clipboard(),
        [](GtkClipboard*, GdkAtom* targets, gint count, gpointer data) {
          std::unique_ptr<std::pair<Responder, Test>> job(static_cast<std::pair<Responder, Test>*>(data));
          job->first.resolve(targets && job->second(targets, count) ? "true" : "false");
        },
        job);
  };
}

// Text of selection data: UTF-8, or UTF-16 when it starts with a byte-order
// mark (some browsers offer HTML that way).
std::string selection_text(GtkSelectionData* data) {
  const gint length = gtk_selection_data_get_length(data);
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  if (length <= 0 || !bytes) return {};
  std::string_view raw(bytes, static_cast<std::size_t>(length));
  if (raw.size() >= 2 && ((raw[0] == '\xff' && raw[1] == '\xfe') || (raw[0] == '\xfe' && raw[1] == '\xff'))) {
    gsize written = 0;
    gchar* utf8 = g_convert(raw.data(), static_cast<gssize>(raw.size()), "UTF-8", "UTF-16", nullptr, &written, nullptr);
    if (utf8) {
      std::string out(utf8, written);
      g_free(utf8);
      return out;
    }
  }
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  return text::utf8_lossy(raw);
}

// Reads the first of `targets` the owner offers, as text.
struct TextRead {
  Responder responder;
  std::vector<std::string> targets;
  std::string what;  // "HTML", for the error
  std::size_t next = 0;
};

void request_next(TextRead* read) {
  gtk_clipboard_request_contents(
      clipboard(), gdk_atom_intern(read->targets[read->next].c_str(), FALSE),
      [](GtkClipboard*, GtkSelectionData* data, gpointer raw) {
        auto* read = static_cast<TextRead*>(raw);
        if (data && gtk_selection_data_get_length(data) >= 0) {
          read->responder.resolve(json_string(selection_text(data)));
        } else if (++read->next < read->targets.size()) {
          return request_next(read);
        } else {
          read->responder.reject("the clipboard holds no " + read->what);
        }
        delete read;
      },
      read);
}

void read_as_text(std::vector<std::string> targets, Responder& responder, std::string what) {
  request_next(new TextRead{std::move(responder), std::move(targets), std::move(what)});
}

// What is put on the clipboard: the format's own targets with their data,
// and plain text for the text targets when there is some.
struct Offer {
  std::vector<std::pair<std::string, std::string>> formats;
  std::string text;
};

void offer(Offer offer) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  for (std::size_t i = 0; i < offer.formats.size(); ++i) {
    gtk_target_list_add(list, gdk_atom_intern(offer.formats[i].first.c_str(), FALSE), 0, static_cast<guint>(i + 1));
  }
  if (!offer.text.empty()) gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  gtk_clipboard_set_with_data(
      clipboard(), entries, static_cast<guint>(count),
      [](GtkClipboard*, GtkSelectionData* selection, guint info, gpointer raw) {
        const auto* o = static_cast<const Offer*>(raw);
        if (info == 0) {
          gtk_selection_data_set_text(selection, o->text.c_str(), static_cast<gint>(o->text.size()));
        } else {
          const std::string& data = o->formats[info - 1].second;
          gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                 reinterpret_cast<const guchar*>(data.data()), static_cast<gint>(data.size()));
        }
      },
      [](GtkClipboard*, gpointer raw) { delete static_cast<Offer*>(raw); }, new Offer(std::move(offer)));
  gtk_target_table_free(entries, count);
}

// Announces every change of the clipboard's owner while some page listens.
class ChangeWatch {
 public:
  explicit ChangeWatch(ShellHost& host) : host_(host) {}
  ~ChangeWatch() { stop(); }
  void start() {
    if (handler_ != 0) return;
    handler_ = g_signal_connect(clipboard(), "owner-change", G_CALLBACK(&ChangeWatch::changed), this);
    MQ_DEBUG(kTarget, "[Clipboard] Listening for changes");
  }
  void stop() {
    if (handler_ == 0) return;
    g_signal_handler_disconnect(clipboard(), handler_);
    handler_ = 0;
  }

 private:
  static void changed(GtkClipboard*, GdkEvent*, ChangeWatch* self) { self->host_.events().emit(kChanged, "null"); }
  ShellHost& host_;
  gulong handler_ = 0;
};

fs::path images_folder(ShellHost& host) {
  const auto data = host.folders().find("$APPDATA");
  return data == host.folders().end() ? fs::temp_directory_path() : data->second / "clipboard-images";
}

GdkPixbuf* decode_image(const std::string& bytes, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* failure = nullptr;
  GdkPixbuf* image = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &failure) &&
      gdk_pixbuf_loader_close(loader, &failure)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (failure) {
    error = failure->message;
    g_error_free(failure);
  }
  g_object_unref(loader);
  if (!image && error.empty()) error = "not an image";
  return image;
}

}  // namespace

void add_clipboard_commands(ShellCommands& commands, ShellHost& host) {
  commands["plugin:clipboard-x|has_text"] = has([](GdkAtom* t, int n) { return gtk_targets_include_text(t, n); });
  commands["plugin:clipboard-x|has_own_mark"] = has([](GdkAtom* t, int n) { return has_target(t, n, kOwnMark); });
  commands["plugin:clipboard-x|has_html"] = has([](GdkAtom* t, int n) { return has_target(t, n, "text/html"); });
  commands["plugin:clipboard-x|has_rtf"] = has([](GdkAtom* t, int n) {
    for (const char* name : kRtfTargets) {
      if (has_target(t, n, name)) return true;
    }
    return false;
  });
  commands["plugin:clipboard-x|has_image"] =
      has([](GdkAtom* t, int n) { return gtk_targets_include_image(t, n, FALSE); });
  commands["plugin:clipboard-x|has_files"] = has([](GdkAtom* t, int n) { return gtk_targets_include_uri(t, n); });

  commands["plugin:clipboard-x|read_text"] = [](ShellCall&, Responder& responder) {
    gtk_clipboard_request_text(
        clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer raw) {
          std::unique_ptr<Responder> r(static_cast<Responder*>(raw));
          text ? r->resolve(json_string(text)) : r->reject("the clipboard holds no text");
        },
        hold(responder));
  };
  commands["plugin:clipboard-x|read_html"] = [](ShellCall&, Responder& responder) {
    read_as_text({"text/html"}, responder, "HTML");
  };
  commands["plugin:clipboard-x|read_rtf"] = [](ShellCall&, Responder& responder) {
    read_as_text({std::begin(kRtfTargets), std::end(kRtfTargets)}, responder, "RTF");
  };
  commands["plugin:clipboard-x|read_files"] = [](ShellCall&, Responder& responder) {
    gtk_clipboard_request_uris(
        clipboard(),
        [](GtkClipboard*, gchar** uris, gpointer raw) {
          std::unique_ptr<Responder> r(static_cast<Responder*>(raw));
          if (!uris) {
            r->reject("the clipboard holds no files");
            return;
          }
          std::string out;
          records::JsonWriter w(out);
          w.begin_object();
          w.key("paths");
          w.begin_array();
          std::uint64_t count = 0;
          for (gchar** uri = uris; *uri; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
              w.element();
              w.string(path);
              g_free(path);
              ++count;
            }
          }
          w.end_array();
          w.key("size");
          w.integer(count);
          w.end_object();
          r->resolve(std::move(out));
        },
        hold(responder));
  };
  commands["plugin:clipboard-x|read_image"] = [&host](ShellCall&, Responder& responder) {
    auto* job = new std::pair<Responder, ShellHost*>(std::move(responder), &host);
    gtk_clipboard_request_image(
        clipboard(),
        [](GtkClipboard*, GdkPixbuf* image, gpointer raw) {
          std::unique_ptr<std::pair<Responder, ShellHost*>> job(static_cast<std::pair<Responder, ShellHost*>*>(raw));
          if (!image) {
            job->first.reject("the clipboard holds no image");
            return;
          }
          // Encoding a large picture takes a while: on a worker.
          std::shared_ptr<GdkPixbuf> held(GDK_PIXBUF(g_object_ref(image)), g_object_unref);
          auto responder = std::make_shared<Responder>(std::move(job->first));
          const fs::path folder = images_folder(*job->second);
          job->second->run_blocking([held, responder, folder] {
            const fs::path file = folder / clipboard_image_name(held.get());
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (!fs::is_regular_file(file, ec)) {
              // Written beside its final name and renamed over it only when whole,
              // so a reader never finds half a picture under the name.
              const fs::path partial = file.string() + "." + std::to_string(g_random_int()) + ".part";
              GError* failure = nullptr;
              if (!gdk_pixbuf_save(held.get(), partial.c_str(), "png", &failure, nullptr)) {
                responder->reject("cannot save the clipboard image: " + std::string(failure->message));
                g_error_free(failure);
                fs::remove(partial, ec);
                return;
              }
              fs::rename(partial, file, ec);
              if (ec) {
                fs::remove(partial, ec);
                return responder->reject("cannot save the clipboard image: " + ec.message());
              }
            }
            std::string out;
            records::JsonWriter w(out);
            w.begin_object();
            w.key("path");
            w.string(file.string());
            w.key("size");
            w.integer(static_cast<std::uint64_t>(fs::file_size(file, ec)));
            w.key("width");
            w.integer(static_cast<std::int64_t>(gdk_pixbuf_get_width(held.get())));
            w.key("height");
            w.integer(static_cast<std::int64_t>(gdk_pixbuf_get_height(held.get())));
            w.end_object();
            responder->resolve(std::move(out));
          });
        },
        job);
  };

  commands["plugin:clipboard-x|write_text"] = [](ShellCall& call, Responder& responder) {
    if (const auto text = read_arg<std::string>(call, responder, "text")) {
      gtk_clipboard_set_text(clipboard(), text->c_str(), static_cast<gint>(text->size()));
      responder.resolve("null");
    }
  };
  // A format with its plain-text alternative.
  const auto with_text = [](std::vector<std::string> targets, const char* key) -> ShellCommand {
    return [targets, key](ShellCall& call, Responder& responder) {
      const auto data = read_arg<std::string>(call, responder, key);
      if (!data) return;
      const auto text = read_optional_arg<std::string>(call, responder, "text");
      if (!text) return;
      Offer o{{}, text->value_or("")};
      for (const auto& target : targets) o.formats.emplace_back(target, *data);
      offer(std::move(o));
      responder.resolve("null");
    };
  };
  commands["plugin:clipboard-x|write_html"] = with_text({"text/html"}, "html");
  commands["plugin:clipboard-x|write_rtf"] = with_text({std::begin(kRtfTargets), std::end(kRtfTargets)}, "rtf");
  commands["plugin:clipboard-x|write_files"] = [](ShellCall& call, Responder& responder) {
    const auto files = read_arg<std::vector<std::string>>(call, responder, "paths");
    if (!files) return;
    // File managers take either list: the URI list, or GNOME's own.
    std::string uris, copied = "copy", text;
    for (const auto& file : *files) {
      gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
      if (!uri) {
        responder.reject("not an absolute path: " + file);
        return;
      }
      uris += std::string(uri) + "\r\n";
      copied += "\n" + std::string(uri);
      text += (text.empty() ? "" : "\n") + file;
      g_free(uri);
    }
    offer({{{"text/uri-list", uris}, {"x-special/gnome-copied-files", copied}}, text});
    responder.resolve("null");
  };
  commands["plugin:clipboard-x|write_image"] = [&host](ShellCall& call, Responder& responder) {
    const auto path = read_optional_arg<std::string>(call, responder, "path");
    if (!path) return;
    std::optional<std::string> data;
    if (!*path) {
      const auto base64 = read_arg<std::string>(call, responder, "base64");
      if (!base64) return;
      data = *base64;
    }
    auto shared = std::make_shared<Responder>(std::move(responder));
    // Reading and decoding on a worker; the clipboard is set on the main thread.
    host.run_blocking([&host, shared, path = *path, data] {
      std::string bytes;
      if (path) {
        auto content = read_regular_file(*path);
        if (!content) return shared->reject(std::move(content).error());
        bytes = std::move(content).value();
      } else {
        bytes = base64_decode(*data);
      }
      std::string error;
      GdkPixbuf* image = decode_image(bytes, error);
      if (!image) return shared->reject("cannot read the image: " + error);
      host.post_to_main([shared, image] {
        gtk_clipboard_set_image(clipboard(), image);
        g_object_unref(image);
        shared->resolve("null");
      });
    });
  };
  commands["plugin:clipboard-x|clear"] = [](ShellCall&, Responder& responder) {
    gtk_clipboard_clear(clipboard());
    responder.resolve("null");
  };
  commands["plugin:clipboard-x|get_default_save_image_path"] = [&host](ShellCall&, Responder& responder) {
    responder.resolve(json_string(images_folder(host).string()));
  };

  auto watch = std::make_shared<ChangeWatch>(host);
  commands["plugin:clipboard-x|start_listening"] = [watch](ShellCall&, Responder& responder) {
    watch->start();
    responder.resolve("null");
  };
  commands["plugin:clipboard-x|stop_listening"] = [watch](ShellCall&, Responder& responder) {
    watch->stop();
    responder.resolve("null");
  };
}

}  // namespace mq::shell
