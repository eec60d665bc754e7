// placeholder so the gui library has a source until the first window lands
namespace brimlo_core_gui_anchor { }
