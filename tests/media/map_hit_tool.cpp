// Reads polygons and points from standard input and prints for each point
// whether the program's hit test places it inside:
//   "P x1,y1,x2,y2,..." starts a polygon area, "x y" tests a point (prints
//   1 or 0 on a line of its own).
#include <stdio.h>
#include <string.h>

#include <string>

#include "media/map.h"

int main()
{
    char line[65536];
    ImageMap *map = nullptr;
    int n = 0;
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0] == 'P') {
            std::string name = "p" + std::to_string(n++);
            MapBuilder *b = Map_BeginMap(name.c_str(), "http://h/x.html", nullptr);
            if (!b) return 1;
            Map_AddArea(b, line + 2, "in", 0, "polygon");
            map = b->map;
            Map_EndMap(b);
        } else if (map) {
            int x, y;
            if (sscanf(line, "%d %d", &x, &y) != 2) return 1;
            puts(Map_HitTest(map, x, y) ? "1" : "0");
        }
    }
    Map_FreeCache();
    return 0;
}
