#pragma once

// Owning pointers for GLib objects, so business code never calls *_unref by hand.
//
//   GRef<WebKitWebView> view = adoptGRef(WEBKIT_WEB_VIEW(webkit_web_view_new()));  // takes the new reference
//   GRef<GtkWidget> label = refSinkGRef(gtk_label_new("x"));                       // sinks a floating one
//   GRef<GVariant> value = refSinkGRef(g_variant_new_string("x"));                 // and a floating variant
//   GUnique<char> text(g_strdup("x"));                                              // g_free on destruction
//   GErrorOut error; g_file_get_contents(path, &data, &len, error.out());

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace vyr {

template <typename T> struct GRefTraits {
    static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
    static void unref(T* p) { g_object_unref(p); }
};
template <> struct GRefTraits<GMainContext> {
    static GMainContext* ref(GMainContext* p) { return g_main_context_ref(p); }
    static void unref(GMainContext* p) { g_main_context_unref(p); }
};
template <> struct GRefTraits<GMainLoop> {
    static GMainLoop* ref(GMainLoop* p) { return g_main_loop_ref(p); }
    static void unref(GMainLoop* p) { g_main_loop_unref(p); }
};
template <> struct GRefTraits<GSource> {
    static GSource* ref(GSource* p) { return g_source_ref(p); }
    static void unref(GSource* p) { g_source_unref(p); }
};
template <> struct GRefTraits<GBytes> {
    static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
    static void unref(GBytes* p) { g_bytes_unref(p); }
};
template <> struct GRefTraits<GHashTable> {
    static GHashTable* ref(GHashTable* p) { return g_hash_table_ref(p); }
    static void unref(GHashTable* p) { g_hash_table_unref(p); }
};
template <> struct GRefTraits<GVariant> {
    static GVariant* ref(GVariant* p) { return g_variant_ref_sink(p); }
    static void unref(GVariant* p) { g_variant_unref(p); }
};

enum class AdoptTag { Adopt };

// A reference-counted holder. Constructing from a raw pointer takes an extra reference;
// adoptGRef() takes over a reference the caller already owns.
template <typename T> class GRef {
  public:
    GRef() = default;
    explicit GRef(T* p) : ptr(p ? GRefTraits<T>::ref(p) : nullptr) {}
    GRef(T* p, AdoptTag) : ptr(p) {}
    GRef(const GRef& other) : GRef(other.ptr) {}
    GRef(GRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(ptr, other.ptr);
        return *this;
    }
    ~GRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(ptr, nullptr))
            GRefTraits<T>::unref(p);
    }
    [[nodiscard]] T* leak() { return std::exchange(ptr, nullptr); }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

  private:
    T* ptr = nullptr;
};

template <typename T> GRef<T> adoptGRef(T* p) {
    return GRef<T>(p, AdoptTag::Adopt);
}

// For GInitiallyUnowned objects (GTK widgets): sinks the floating reference.
template <typename T> GRef<T> refSinkGRef(T* p) {
    return GRef<T>(static_cast<T*>(g_object_ref_sink(p)), AdoptTag::Adopt);
}

// For a new GVariant (g_variant_new_*, g_variant_builder_end): sinks its floating reference.
inline GRef<GVariant> refSinkGRef(GVariant* p) {
    return GRef<GVariant>(g_variant_ref_sink(p), AdoptTag::Adopt);
}

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GStrvDeleter {
    void operator()(char** v) const { g_strfreev(v); }
};

template <typename T> using GUnique = std::unique_ptr<T, GFreeDeleter>;
using GUniqueError = std::unique_ptr<GError, GErrorDeleter>;
using GUniqueStrv = std::unique_ptr<char*, GStrvDeleter>;

// Collects a GError** out-parameter into an owning pointer.
class GErrorOut {
  public:
    GErrorOut() = default;
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;
    ~GErrorOut() {
        if (error)
            g_error_free(error);
    }
    GError** out() { return &error; }
    GError* get() const { return error; }
    explicit operator bool() const { return error != nullptr; }
    std::string message() const { return error ? error->message : std::string(); }

  private:
    GError* error = nullptr;
};

} // namespace vyr
