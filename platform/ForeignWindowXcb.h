#pragma once
// The X protocol library, loaded when first needed so that the program runs
// where it is missing (then no foreign window can be reached).
#include <xcb/xcb.h>

namespace nubrix {

struct XcbApi {
    decltype(&xcb_connect) connect;
    decltype(&xcb_connection_has_error) connection_has_error;
    decltype(&xcb_disconnect) disconnect;
    decltype(&xcb_flush) flush;
    decltype(&xcb_get_setup) get_setup;
    decltype(&xcb_setup_roots_iterator) setup_roots_iterator;
    decltype(&xcb_generate_id) generate_id;
    decltype(&xcb_intern_atom) intern_atom;
    decltype(&xcb_intern_atom_reply) intern_atom_reply;
    decltype(&xcb_get_property) get_property;
    decltype(&xcb_get_property_reply) get_property_reply;
    decltype(&xcb_get_property_value) get_property_value;
    decltype(&xcb_get_property_value_length) get_property_value_length;
    decltype(&xcb_query_tree) query_tree;
    decltype(&xcb_query_tree_reply) query_tree_reply;
    decltype(&xcb_query_tree_children) query_tree_children;
    decltype(&xcb_query_tree_children_length) query_tree_children_length;
    decltype(&xcb_send_event) send_event;
    decltype(&xcb_set_input_focus) set_input_focus;
    decltype(&xcb_configure_window) configure_window;
    decltype(&xcb_get_input_focus) get_input_focus;
    decltype(&xcb_get_input_focus_reply) get_input_focus_reply;
    decltype(&xcb_create_window) create_window;
    decltype(&xcb_map_window) map_window;
    decltype(&xcb_change_property) change_property;
    decltype(&xcb_change_window_attributes) change_window_attributes;
    decltype(&xcb_poll_for_event) poll_for_event;
};

// Null when the library or one of its functions is missing.
const XcbApi* LoadXcb();

} // namespace nubrix
