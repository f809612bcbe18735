#include "web/ContentBin.h"

namespace {

struct VyrContentBin {
    GtkBin parent;
};
struct VyrContentBinClass {
    GtkBinClass parentClass;
};

G_DEFINE_TYPE(VyrContentBin, vyr_content_bin, GTK_TYPE_BIN)

void preferredNothing(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 0;
    *natural = 0;
}

void allocateChild(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)); child && gtk_widget_get_visible(child))
        gtk_widget_size_allocate(child, allocation);
}

void vyr_content_bin_class_init(VyrContentBinClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->get_preferred_width = preferredNothing;
    widgetClass->get_preferred_height = preferredNothing;
    widgetClass->size_allocate = allocateChild;
}

void vyr_content_bin_init(VyrContentBin* self) {
    gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

} // namespace

namespace vyr::web {

GtkWidget* contentBinNew() {
    return GTK_WIDGET(g_object_new(vyr_content_bin_get_type(), nullptr));
}

} // namespace vyr::web
