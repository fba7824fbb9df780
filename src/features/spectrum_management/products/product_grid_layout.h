#pragma once

// The grid of published products on the products page and the dashboard: a fixed column count
// chosen by the width, cells wide enough for a spectrum card, the columns centred. Rows are as
// tall as their cards (cards::CardGrid).

namespace spectrum_management {

struct ProductGridLayout {
    // A spectrum card's widest: its title on one line (300) with 16 px of frame on each side.
    // No cell is narrower unless the whole width is.
    static constexpr int minCellWidth = 332;
    // Wider cells would leave the card alone in the middle and its badge far from it.
    static constexpr int maxCellWidth = 344;
    static constexpr int spacing = 16;

    int columns = 1;
    double cellWidth = 0;
    // Where the first column starts: the columns stand in the middle of the width.
    double left = 0;
};

// Columns: one per 348 px (a cell of at least 332 and its spacing), so 2 from 680, 3 from 1028,
// 4 from 1376, 5 from 1724; at least one.
ProductGridLayout productGridLayout(int width);

}  // namespace spectrum_management
