// Column widths of a table: from the narrowest and widest widths that the
// cells measured, the requested table and column widths and the room.
// The widths are worked out in the column-edge array and then turned into
// positions in place.
#include "document/doctables.h"
#include "document/intarray.h"
#include "document/table_layout.h"

namespace {

const int64_t kCoordinateMax = 1000000000; // keeps every position well inside 32 bits

// Narrows the 64-bit sums to array entries of 32 bits; a value beyond the limit sticks at the
// limit instead of wrapping round to the other sign.
int32_t Clamp(int64_t v)
{
    if (v > kCoordinateMax) return (int32_t)kCoordinateMax;
    if (v < -kCoordinateMax) return (int32_t)-kCoordinateMax;
    return (int32_t)v;
}

int32_t Get(const IntArray *a, int32_t i)
{
    int32_t v = 0;
    return IntArray_Get(a, i, &v) ? v : 0;
}

// A write past the end is dropped and nothing grows here, which is why the layout functions call
// IntArray_Set for index n before they put any widths.
void Put(IntArray *a, int32_t i, int64_t v)
{
    if (a && i >= 0 && i < a->count) a->data[i] = Clamp(v);
}

int64_t Scale(int64_t v, int32_t resolution)
{
    // 72 is the neutral resolution: 10 at 96 gives 10 * 96 / 72 = 13, with the fraction cut off. A
    // resolution of 0 or less leaves the value as it is.
    return resolution == 72 || resolution <= 0 ? v : v * resolution / 72;
}

struct Sizes {
    int64_t before, after; // outer borders
    int64_t cellBefore, cellAfter;
    int64_t padding, spacing;
    int64_t cell; // 2 x padding + both cell borders
};

Sizes TableSizes(const TableRecord *t, int32_t resolution)
{
    Sizes s;
    s.before = Scale(t->outerBorderBefore, resolution);
    s.after = Scale(t->outerBorderAfter, resolution);
    s.cellBefore = Scale(t->cellBorderBefore, resolution);
    s.cellAfter = Scale(t->cellBorderAfter, resolution);
    s.padding = Scale(t->padding, resolution);
    s.spacing = Scale(t->spacing, resolution);
    s.cell = 2 * s.padding + s.cellBefore + s.cellAfter;
    return s;
}

int64_t Overhead(const Sizes &s, int32_t n)
{
    // There is a spacing before each column and one after the last. With 3 columns, cell 6,
    // spacing 2 and outer borders of 1 this is 18 + 8 + 1 + 1 = 28.
    return s.cell * n + (int64_t)(n + 1) * s.spacing + s.after + s.before;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return b > 0 ? (a + b - 1) / b : a;
}

// A column can never be given less than its narrowest width.
int64_t Widest(const TableRecord *t, int32_t c)
{
    int64_t narrow = Get(&t->narrowest, c), wide = Get(&t->widest, c);
    return wide > narrow ? wide : narrow;
}

// The widths in columnEdges[0..n-1] become the edges, columnEdges[n] the
// edge after the last column.
void EdgesFromWidths(TableRecord *t, int32_t n, int32_t startX, const Sizes &s)
{
    IntArray *edges = &t->columnEdges;
    if (edges->count <= n) IntArray_Set(edges, n, 0);
    if (n < 1) {
        Put(edges, 0, startX);
        return;
    }
    // The distance from one edge to the next holds the width, the cell overhead and the spacing
    // after the cell. With startX 10, spacing 2, outer border 1, cell 6 and widths 50 and 30 the
    // edges become 13, 71 and 109.
    int64_t x = (int64_t)startX + s.spacing + s.before;
    for (int32_t c = 0; c < n; c++) {
        // Read before the Put below, which overwrites the width with the edge in the same slot.
        int64_t width = Get(edges, c);
        Put(edges, c, x);
        x += width + s.cell + s.spacing;
    }
    Put(edges, n, x);
}

int ColumnKind(const TableRecord *t, int32_t c)
{
    // Without the mark, a satisfied column still counts as sized when the last of the room is
    // handed out.
    return Get(&t->columnWidthKinds, c) & ~TABLE_WIDTH_SATISFIED;
}

} // namespace

int32_t Layout_TableColumnCount(const TableRecord *t)
{
    if (!t || t->columnCount < 0) return 0;
    return t->columnCount > TABLE_GRID_MAX ? TABLE_GRID_MAX : t->columnCount;
}

int32_t Layout_TableRowCount(const TableRecord *t)
{
    if (!t || t->rowCount < 0) return 0;
    return t->rowCount > TABLE_GRID_MAX + 1 ? TABLE_GRID_MAX + 1 : t->rowCount;
}

void Layout_FillColumnArray(IntArray *array, int32_t value)
{
    if (!array || !array->data) return;
    for (int32_t i = 0; i < array->count; i++) array->data[i] = value;
}

void Layout_MoveArrayTo(IntArray *array, int32_t value)
{
    if (!array || !array->data || array->count < 1) return;
    // Taken once before the loop, because the loop changes data[0] itself. Edges 13, 71 and 109
    // moved to 20 become 20, 78 and 116.
    int64_t delta = (int64_t)value - array->data[0];
    for (int32_t i = 0; i < array->count; i++) array->data[i] = Clamp(array->data[i] + delta);
}

int32_t Layout_SumWidths(const IntArray *array, int32_t n)
{
    if (!array || !array->data) return 0;
    if (n > array->count) n = array->count;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; i++) sum += array->data[i];
    return Clamp(sum);
}

void Layout_AutoColumns(TableRecord *t, int32_t startX, int32_t rightMargin, int32_t resolution)
{
    if (!t) return;
    int32_t n = Layout_TableColumnCount(t);
    Sizes s = TableSizes(t, resolution);
    int64_t overhead = Overhead(s, n);
    int64_t nmin = overhead, nmax = overhead;
    for (int32_t c = 0; c < n; c++) {
        nmin += Get(&t->narrowest, c);
        nmax += Widest(t, c);
    }
    int64_t room = (int64_t)rightMargin - startX;
    IntArray *widths = &t->columnEdges;
    if (widths->count <= n) IntArray_Set(widths, n, 0);
    for (int32_t c = 0; c < n; c++) {
        int64_t narrow = Get(&t->narrowest, c), wide = Widest(t, c);
        int64_t w;
        // With too little room the columns stay at their narrowest and the table runs past the
        // margin. The last case is reached only with nmin < room < nmax, so its divisor is above
        // 0. Narrowest 20 and 40, widest 60 and 140, overhead 10 and room 140 give 40 and 90;
        // rounding up can exceed the room by less than a pixel per column.
        if (nmin >= room) w = narrow;
        else if (room >= nmax) w = wide;
        else w = narrow + CeilDiv((wide - narrow) * (room - nmin), nmax - nmin);
        Put(widths, c, w);
    }
    EdgesFromWidths(t, n, startX, s);
}

void Layout_DistributeColumns(TableRecord *t, int32_t startX, int32_t contentWidth,
                              int32_t resolution)
{
    if (!t) return;
    int32_t n = Layout_TableColumnCount(t);
    Sizes s = TableSizes(t, resolution);
    IntArray *widths = &t->columnEdges;
    if (widths->count <= n) IntArray_Set(widths, n, 0);
    const int64_t K = contentWidth;

    // Classes: a pixel or percent column is growable while its narrowest
    // width is below its share P, else marked satisfied.
    int64_t sumNarrow = 0;
    for (int32_t c = 0; c < n; c++) {
        int kind = ColumnKind(t, c);
        // Takes off a mark left by an earlier call: the share depends on contentWidth and
        // resolution and has to be judged anew.
        Put(&t->columnWidthKinds, c, kind);
        int64_t narrow = Get(&t->narrowest, c);
        sumNarrow += narrow;
        Put(widths, c, narrow);
        int64_t p;
        if (kind == TABLE_WIDTH_PIXELS) p = Scale(Get(&t->columnWidthValues, c), resolution);
        else if (kind == TABLE_WIDTH_PERCENT) p = Get(&t->columnWidthValues, c) * K / 100;
        else continue;
        if (narrow >= p) Put(&t->columnWidthKinds, c, kind | TABLE_WIDTH_SATISFIED);
    }
    auto growable = [&](int32_t c, int kind) {
        return Get(&t->columnWidthKinds, c) == kind; // no mark
    };
    auto share = [&](int32_t c, int kind) -> int64_t {
        int64_t v = Get(&t->columnWidthValues, c);
        return kind == TABLE_WIDTH_PIXELS ? Scale(v, resolution) : v * K / 100;
    };

    int64_t R = K - sumNarrow;
    // When the narrowest widths already fill the content width, the columns keep them and both the
    // growing and the handing out are skipped.
    int done = K <= sumNarrow;
    // Growable pixel columns first, then growable percent columns.
    for (int kind = TABLE_WIDTH_PIXELS; !done; kind = TABLE_WIDTH_PERCENT) {
        int64_t extra = 0, weight = 0;
        int32_t count = 0;
        for (int32_t c = 0; c < n; c++) {
            if (!growable(c, kind)) continue;
            int64_t p = share(c, kind);
            extra += p - Get(&t->narrowest, c);
            weight += kind == TABLE_WIDTH_PIXELS ? p : Get(&t->columnWidthValues, c);
            count++;
        }
        if (count > 0) {
            // Too little for all shares of this kind: what is left is split by weight on top of
            // the narrowest widths. Narrowest 40 and 60 with pixel shares 100 and 200 in a content
            // width of 200 have R = 100 and extra = 200, and get 40 + 33 = 73 and 60 + 66 = 126.
            if (R < extra) {
                for (int32_t c = 0; c < n && weight > 0; c++) {
                    if (!growable(c, kind)) continue;
                    int64_t w = kind == TABLE_WIDTH_PIXELS ? share(c, kind)
                                                           : Get(&t->columnWidthValues, c);
                    Put(widths, c, Get(&t->narrowest, c) + w * R / weight);
                }
                done = 1;
            } else {
                for (int32_t c = 0; c < n; c++)
                    if (growable(c, kind)) Put(widths, c, share(c, kind));
                R -= extra;
                if (R == 0) done = 1;
            }
        }
        if (kind == TABLE_WIDTH_PERCENT) break;
    }

    if (!done) {
        int32_t automatic = 0, sized = 0;
        int64_t spread = 0;
        for (int32_t c = 0; c < n; c++) {
            if (ColumnKind(t, c) == TABLE_WIDTH_NONE) {
                automatic++;
                spread += Widest(t, c) - Get(&t->narrowest, c);
            } else {
                sized++;
            }
        }
        if (automatic == 0 && sized > 0) {
            // Only sized columns: they share what is left evenly.
            int64_t each = R / sized, rest = R % sized;
            for (int32_t c = 0; c < n; c++) {
                if (ColumnKind(t, c) == TABLE_WIDTH_NONE) continue;
                Put(widths, c, Get(widths, c) + each + (rest > 0 ? 1 : 0));
                if (rest > 0) rest--;
            }
        } else if (automatic > 0) {
            // Automatic columns start from their widest widths if the room covers them all, else
            // from the narrowest. Narrowest 20 and 30 with widest 50 and 40 have a spread of 40: R
            // = 50 gives 55 and 45, R = 30 gives 35 and 45. Sized columns keep their widths here.
            int fromWidest = R >= spread;
            int64_t left = fromWidest ? R - spread : R;
            int64_t each = left / automatic, rest = left % automatic;
            for (int32_t c = 0; c < n; c++) {
                if (ColumnKind(t, c) != TABLE_WIDTH_NONE) continue;
                int64_t base = fromWidest ? Widest(t, c) : Get(&t->narrowest, c);
                Put(widths, c, base + each + (rest > 0 ? 1 : 0));
                if (rest > 0) rest--;
            }
        }
    }
    EdgesFromWidths(t, n, startX, s);
}

void Layout_TableColumns(TableRecord *t, int32_t startX, int32_t rightMargin, int32_t resolution)
{
    if (!t) return;
    int32_t n = Layout_TableColumnCount(t);
    int64_t width = 0;
    if (t->widthKind == TABLE_WIDTH_PERCENT)
        width = (int64_t)t->widthValue * ((int64_t)rightMargin - startX) / 100;
    else if (t->widthKind == TABLE_WIDTH_PIXELS)
        width = Scale(t->widthValue, resolution);
    if (width <= 0) {
        for (int32_t c = 0; c < n; c++) {
            if (ColumnKind(t, c) != TABLE_WIDTH_PIXELS) continue;
            int64_t p = Scale(Get(&t->columnWidthValues, c), resolution);
            // Narrowest and widest are made equal, so Layout_AutoColumns can give a pixel column
            // no other width. The raise comes first because the widest is copied from the result.
            if (Get(&t->narrowest, c) < p) Put(&t->narrowest, c, p);
            Put(&t->widest, c, Get(&t->narrowest, c));
        }
        Layout_AutoColumns(t, startX, rightMargin, resolution);
        return;
    }
    Sizes s = TableSizes(t, resolution);
    // The requested width includes borders, padding and spacing: 300 with an overhead of 28 leaves
    // 272. The rest may be negative; the columns then stay at their narrowest.
    int64_t content = width - Overhead(s, n);
    Layout_DistributeColumns(t, startX, Clamp(content), resolution);
}
