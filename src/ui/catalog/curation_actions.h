#pragma once
// Installs curation, generator runs, the HTML window and the table's links and row menu into
// the main window: their commands and the table's pointer handling.

namespace sonvale {

class MusicLibraryApp;

void install_curation(MusicLibraryApp& app);
// The table's hover, click and row-menu handling (ui/table/tree_links.cpp).
void install_tree_links(MusicLibraryApp& app);

}  // namespace sonvale
