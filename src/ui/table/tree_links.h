#pragma once
// The table's hover, click and row-menu handling (ui/table/tree_links.cpp).

namespace sonvale {

class MusicLibraryApp;

void install_tree_links(MusicLibraryApp& app);

}  // namespace sonvale
