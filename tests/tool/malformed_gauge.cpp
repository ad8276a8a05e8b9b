// Gauge modules with one fault each, for the panelhost tool's tests. The
// fault is chosen when the module is built.
//
// Records the host must refuse before it calls anything:
//   MALFORMED_LINKAGE_ID  Linkage carries the wrong linkage_id
//   MALFORMED_CYCLE       the needle names the background as its child
//   MALFORMED_ENDLESS     the background's list of children has no NULL
//   MALFORMED_OUTSIDE     the element list names an address outside the image
//   MALFORMED_KIND        the needle's element_kind is 3, a kind no host knows
//
// Sound records, code that misbehaves once the host calls it:
//   MALFORMED_LOOP        gauge_update never returns
//   MALFORMED_STACK       gauge_draw writes over its own stack frame and the
//                         frames of whoever called it
//   MALFORMED_NULL_CALL   gauge_initialize calls through a NULL routine pointer
//   MALFORMED_X87_DIVIDE  the needle's value callback unmasks the x87
//                         exceptions and divides by zero
//   MALFORMED_CLICK       the mouse handler writes through a wild address
//   MALFORMED_HEAP        the string callback writes 64 KiB past the text
//                         buffer the host lent it, into the host's heap
//   MALFORMED_LEAK        gauge_draw makes a GDI brush and a kernel event on
//                         every call and never frees them (for soak)
//   MALFORMED_ENTRY_LOOP  the library entry never returns: the module hangs
//                         while it loads, before the host knows its gauge
#if defined(MALFORMED_LEAK) || defined(MALFORMED_ENTRY_LOOP)
#include <windows.h>
#endif

#include "module_exports.h"
#include "standard_gauge.h"

extern GaugeHeader malformed_header;
extern StaticImageElement malformed_background;
extern StringElement malformed_string;

// Zero at run time, unknown to the compiler: the faults below are built on
// it so that none of them is folded away or flagged at compile time.
volatile uint32_t malformed_opaque = 0;

#ifdef MALFORMED_ENTRY_LOOP
extern "C" BOOL WINAPI module_dll_entry(HINSTANCE, DWORD reason, LPVOID) {
    while (reason == DLL_PROCESS_ATTACH && malformed_opaque == 0) {
    }
    return TRUE;
}
#endif

double PANEL_CALL malformed_value(ModuleVar* var) {
#ifdef MALFORMED_X87_DIVIDE
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control &= static_cast<uint16_t>(~0x000D);  // invalid operation, zero divide, overflow: unmasked
    __asm__ volatile("fldcw %0" : : "m"(control));
    volatile double zero = malformed_opaque;
    return (1.0 + var->value.number * var->value.number) / zero;
#else
    return var->value.number;
#endif
}

double PANEL_CALL malformed_text_value(ModuleVar* var) { return var->value.number; }

double PANEL_CALL malformed_text(double value) {
#ifdef MALFORMED_HEAP
    volatile char* text = malformed_string.text;
    for (uint32_t i = 0; i < 0x10000; ++i) text[i + malformed_opaque] = 'X';
#endif
    return value;
}

uint32_t PANEL_CALL malformed_click(uint32_t, uint32_t) {
#ifdef MALFORMED_CLICK
    *reinterpret_cast<volatile uint32_t*>(0xDEADBEE0 + malformed_opaque) = 1;
#endif
    return 1;
}

NonlinearityPoint malformed_scale[] = {
    {.point_x = 0, .point_y = 10, .scale_value = 0.0},
    {.point_x = 20, .point_y = 10, .scale_value = 10.0},
};

#ifdef MALFORMED_CYCLE
ElementHeader* malformed_needle_children[] = {&malformed_background.header, 0};
#define NEEDLE_CHILDREN malformed_needle_children
#else
#define NEEDLE_CHILDREN 0
#endif

#ifdef MALFORMED_KIND
#define NEEDLE_KIND 3
#else
#define NEEDLE_KIND element_needle
#endif

NeedleElement malformed_needle = {
    .header = {.element_kind = NEEDLE_KIND, .resource_id = 0x2100, .position_x = 10, .position_y = 13,
               .origin_x = 29, .origin_y = 9, .gauge_header = &malformed_header, .next_elements = NEEDLE_CHILDREN,
               .image_flags = 3},
    .source = {.token = 0x3D},
    .value_callback = malformed_value,
    .scale_anchor_x = 0,
    .scale_anchor_y = 10,
    .scale = malformed_scale,
    .scale_count = 2,
};

StringElement malformed_string = {
    .header = {.element_kind = element_string, .resource_id = no_resource, .position_x = 2, .position_y = 2,
               .gauge_header = &malformed_header, .image_flags = 7},
    .sources = {{.token = 0x3D}},
    .source_callbacks = {malformed_text_value},
    .string_callback = malformed_text,
    .box_width = 16,
    .box_height = 10,
    .text_colour = 0x00FFFFFF,
    .font_name = "Courier New",
    .font_weight = 400,
    .font_charset = 0,
    .text_format = 0x25,
    .max_chars = 3,
};

#ifdef MALFORMED_ENDLESS
// Eighty entries and no NULL: more than any list the host reads.
#define TEN &malformed_needle.header, &malformed_needle.header, &malformed_needle.header, &malformed_needle.header, \
            &malformed_needle.header, &malformed_needle.header, &malformed_needle.header, &malformed_needle.header, \
            &malformed_needle.header, &malformed_needle.header
ElementHeader* malformed_children[] = {TEN, TEN, TEN, TEN, TEN, TEN, TEN, TEN};
#else
ElementHeader* malformed_children[] = {&malformed_needle.header, &malformed_string.header, 0};
#endif

StaticImageElement malformed_background = {
    .header = {.element_kind = element_static_image, .resource_id = 0x1000, .gauge_header = &malformed_header,
               .next_elements = malformed_children, .image_flags = 1},
};

MouseRect malformed_mouse_rects[] = {
    {.rect_kind = mouse_group_start, .cursor = no_cursor},
    {.rect_kind = mouse_area, .area_x = 0, .area_y = 0, .area_width = 20, .area_height = 26, .cursor = 5,
     .handler = malformed_click},  // the whole gauge
    {.rect_kind = mouse_group_end, .cursor = no_cursor},
    {.rect_kind = mouse_list_end, .cursor = no_cursor},
};

#ifdef MALFORMED_OUTSIDE
ElementHeader* malformed_element_list[] = {reinterpret_cast<ElementHeader*>(0x100), 0};
#else
ElementHeader* malformed_element_list[] = {&malformed_background.header, 0};
#endif

typedef StandardGauge<malformed_header, malformed_mouse_rects> malformed_routines;

void PANEL_CALL malformed_initialize() {
#ifdef MALFORMED_NULL_CALL
    reinterpret_cast<GaugeRoutine>(malformed_opaque)();
#endif
    malformed_routines::initialize();
}

void PANEL_CALL malformed_update() {
#ifdef MALFORMED_LOOP
    while (malformed_opaque == 0) {
    }
#endif
    malformed_routines::update();
}

void PANEL_CALL malformed_draw() {
#ifdef MALFORMED_LEAK
    CreateSolidBrush(RGB(1, 2, 3));
    CreateEventA(0, TRUE, FALSE, 0);
#endif
#ifdef MALFORMED_STACK
    volatile uint32_t frame[4];
    volatile uint32_t* words = frame + malformed_opaque;
    for (uint32_t i = 0; i < 256; ++i) words[i] = 0xDEAD0000 | i;
#endif
    malformed_routines::draw();
}

GaugeHeader malformed_header = {
    .header_version = gauge_header_version,
    .gauge_name = "malformed_gauge",
    .element_list = malformed_element_list,
    .gauge_query = malformed_routines::query,
    .gauge_install = malformed_routines::install,
    .gauge_initialize = malformed_initialize,
    .gauge_update = malformed_update,
    .gauge_generate = malformed_routines::generate,
    .gauge_draw = malformed_draw,
    .gauge_kill = malformed_routines::kill,
    .nominal_size = 20,
};

ModuleLinkage Linkage = {
#ifdef MALFORMED_LINKAGE_ID
    .linkage_id = linkage_id_value + 1,
#else
    .linkage_id = linkage_id_value,
#endif
    .module_start = module_start,
    .module_stop = module_stop,
    .gauge_table = {&malformed_header, 0},
};
