// CPU time of one main-window repaint (RepaintMainWindow: four elements, the progress
// line and the bar, then the push of the whole 580 × 380 frame) against the 30 ms
// refresh period, and for comparison the same drawing done directly with Cairo and
// Pango. Runs on the memory display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "context/installer_context.h"
#include "skin/draw.h"
#include "skin/main_window_picture.h"
#include "tests/skin/main_picture_setup.h"

// After the Win32 headers: GLib defines TRUE and FALSE only where they are not yet.
#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

const double kPeriodNs = 30e6;

double ThreadCpuNs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e9 + now.tv_nsec;
}

void ReportShare(benchmark::State& state, double cpuNs) {
    const double perTick = cpuNs / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_tick"] = perTick / 1e3;
    state.counters["share_of_30ms_pct"] = perTick / kPeriodNs * 100.0;
}

void BM_RepaintMainWindow(benchmark::State& state) {
    if (!StartMainPicture()) {
        state.SkipWithError("main picture set-up failed");
        return;
    }
    ShowProgress(255);
    const double start = ThreadCpuNs();
    for (auto _ : state) RepaintMainWindow();
    ReportShare(state, ThreadCpuNs() - start);
    StopMainPicture();
}
BENCHMARK(BM_RepaintMainWindow)->Unit(benchmark::kMicrosecond);

// The same repaint as the installer makes it: once per 30 ms tick, with the caches gone
// cold in between. Only the repaint's own CPU time is counted, not the sleep.
void BM_RepaintMainWindowEveryTick(benchmark::State& state) {
    if (!StartMainPicture()) {
        state.SkipWithError("main picture set-up failed");
        return;
    }
    ShowProgress(255);
    double cpuNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        timespec period{0, static_cast<long>(kPeriodNs)};
        nanosleep(&period, nullptr);
        state.ResumeTiming();
        const double start = ThreadCpuNs();
        RepaintMainWindow();
        cpuNs += ThreadCpuNs() - start;
    }
    ReportShare(state, cpuNs);
    StopMainPicture();
}
BENCHMARK(BM_RepaintMainWindowEveryTick)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The push alone (PresentFrame of the whole buffer), to split the tick's figure into
// drawing and presentation.
void BM_PresentFrameOnly(benchmark::State& state) {
    if (!StartMainPicture()) {
        state.SkipWithError("main picture set-up failed");
        return;
    }
    RepaintMainWindow();
    const double start = ThreadCpuNs();
    for (auto _ : state) PresentFrame(installer.mainWindow, installer.drawDC);
    ReportShare(state, ThreadCpuNs() - start);
    StopMainPicture();
}
BENCHMARK(BM_PresentFrameOnly)->Unit(benchmark::kMicrosecond);

cairo_surface_t* SolidSurface(int width, int height, double r, double g, double b) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

void CopyFrame(cairo_t* cr, cairo_surface_t* strip, int frameX, int x, int y, int width, int height) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, strip, x - frameX, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

// One text as the program draws it: font, layout and brush made and dropped per call.
void DrawText(cairo_t* cr, const char* utf8, double x, double y, double width, double height,
              bool centred, double grey) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei");
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, utf8, -1);
    int inkWidth = 0, inkHeight = 0;
    pango_layout_get_pixel_size(layout, &inkWidth, &inkHeight);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_move_to(cr, x, y + (height - inkHeight) / 2.0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
}

void BM_DirectCairoPango(benchmark::State& state) {
    cairo_surface_t* back = SolidSurface(580, 380, 1, 1, 1);
    cairo_surface_t* cancel = SolidSurface(300, 28, 0.77, 0.77, 0.77);
    cairo_surface_t* tray = SolidSurface(400, 28, 0, 0.76, 0.96);
    cairo_surface_t* glyph = SolidSurface(96, 28, 0, 0.7, 0.9);
    cairo_surface_t* track = SolidSurface(510, 10, 0.95, 0.95, 0.95);
    cairo_surface_t* fill = SolidSurface(510, 10, 0.04, 0.65, 0.93);
    std::vector<unsigned char> presented(580 * 380 * 4);
    const double start = ThreadCpuNs();
    for (auto _ : state) {
        cairo_t* cr = cairo_create(back);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        CopyFrame(cr, cancel, 0, 350, 317, 75, 28);
        DrawText(cr, "取消安装", 350, 317, 75, 28, true, 1.0);
        CopyFrame(cr, tray, 0, 445, 317, 100, 28);
        DrawText(cr, "最小化到托盘", 445, 317, 100, 28, true, 1.0);
        CopyFrame(cr, glyph, 0, 536, 20, 24, 28);
        CopyFrame(cr, glyph, 0, 512, 20, 24, 28);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 230, 258, 120, 15);
        cairo_fill(cr);
        cairo_set_source_surface(cr, track, 35, 287);
        cairo_paint(cr);
        CopyFrame(cr, fill, 0, 35, 287, 255, 10);
        DrawText(cr, "正在安装 （50%）", 230, 258, 120, 15, false, 0.4);
        cairo_destroy(cr);
        cairo_surface_flush(back);
        // The push of the whole frame: the display keeps a copy of the pixels.
        std::memcpy(presented.data(), cairo_image_surface_get_data(back), presented.size());
        benchmark::DoNotOptimize(presented.data());
    }
    ReportShare(state, ThreadCpuNs() - start);
    for (cairo_surface_t* surface : {back, cancel, tray, glyph, track, fill}) cairo_surface_destroy(surface);
}
BENCHMARK(BM_DirectCairoPango)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // No display: the memory display keeps the presented frames.
    unsetenv("DISPLAY");
    setenv("QUORVANE_DISPLAY", "memory", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
