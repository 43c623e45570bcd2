// Structure views: each handpiece record's PC image as multi-line text with
// tab-separated columns and "\r\n" line ends, the way the Structures dialog
// shows it. Every field appears under its own name; hexadecimal fields as
// "0x%8.8x". A text is cut at VIEW_TEXT_MAX characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/catalogue.h"
#include "model/command_block.h"
#include "model/norm.h"
#include "model/results.h"
#include "model/shade_details.h"
#include "model/tw_setup.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"

// Characters a view holds: every record whole, the 12 records of the results
// queue included (they pass 10000 characters even when all zero).
inline constexpr size_t VIEW_TEXT_MAX = 65000;

struct VIEW_text {
    char sz[VIEW_TEXT_MAX + 1];
    size_t n;  // characters in sz
    bool bCut; // something did not fit
    char szTitle[80];
};

void vView_clear(VIEW_text &v);
// Appends, cutting the text at VIEW_TEXT_MAX characters.
void vView_put(VIEW_text &v, const char *sz);
void vView_printf(VIEW_text &v, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Horizontal positions of the view's tab stops in dialog units: 50 stops,
// the first at 10 times the base unit (15 for the catalogue), each further
// one dStep units later. Answers the number of stops written (50).
int iView_tab_stops(int *qiStops, int iFirst_units, int iStep_units);

// Channel label of a TWII channel: "S:%d\t", "L:%d\t" or "?:%d\t" with its
// filter centre; of a first-generation channel "S1:%d\t" (spectrometer I),
// "S2:%d\t" (spectrometer II), "L:%d\t" (lamp), "H:%d\t" (height), "?:%d\t".
void vView_twii_channel(const TWII_setup &s, int i, char (&sz)[24]);
void vView_tw_channel(const TW_setup &s, int i, char (&sz)[24]);
// First-generation channel label of the setup view ("%2.2d SpecI(%3.3d)", ...).
void vView_tw_channel_label(const TW_setup &s, int i, char (&sz)[32]);
// A count of seconds as "hh:mm:ss".
void vView_hms(uint32_t dSeconds, char (&sz)[16]);

// Catalogue: addresses, the handpiece's own sizes (size table; zero on the
// first generation) and the Windows sizes of the 17 slots.
void vView_catalogue(VIEW_text &v, const COMM_structure_table &addr, const COMM_structure_table &target,
                     const uint32_t *qdWindows);
void vView_version(VIEW_text &v, const COMM_version &r);
void vView_tw_setup(VIEW_text &v, const TW_setup &r);
void vView_twii_setup(VIEW_text &v, const TWII_setup &r);
void vView_tw_norm(VIEW_text &v, const TW_norm &r, const TW_setup &channels);
void vView_twii_norm(VIEW_text &v, const TWII_norm &r, const TWII_setup &channels);
// tiles: the setup whose reference tiles name the qfDeltaE lines (the
// built-in default TWII setup).
void vView_twii_settings(VIEW_text &v, const TWII_settings &r, const TWII_setup &channels, const TWII_setup &tiles);
void vView_twii_mode(VIEW_text &v, const TWII_mode &r);
void vView_details(VIEW_text &v, const TUVO_shade_details &r);
void vView_tw_results(VIEW_text &v, const TW_results (&q)[TW_RESULTS_QUEUE]);
void vView_twii_results(VIEW_text &v, const TWII_results &r);
void vView_usb_host(VIEW_text &v, const COMM_USB_host &r);
void vView_tw_data(VIEW_text &v, const TW_data &r);
void vView_twii_data(VIEW_text &v, const TWII_data &r);
void vView_twii_meas(VIEW_text &v, const TWII_meas &r);
void vView_tw_meas(VIEW_text &v); // the first generation has none
void vView_select(VIEW_text &v);  // nothing selected
