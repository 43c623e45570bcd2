// Texts and entry checks of the port setup and transfer dialogs. See port_setup.h.
// The texts are in the Windows Western code page (the dialogs use the ANSI calls).
#include "link/port_setup.h"

#include <cstdio>
#include <cstring>

namespace {

// One row per text, one column per language (English first).
const char *const qszPORT_TEXTS[PORT_TEXTS][PORT_LANGUAGES] = {
    {"Open Serial Port",
     "Serielle Schnittstelle \xF6"
     "ffnen",
     "Ouvrir interface s\xE9rie", "Abrir puerto serie", "Apri interfaccia seriale", "Abrir porta s\xE9rie"},
    {"Style", "Stil", "Type", "Estilo", "Tipo", "Tipo"},
    {"Automatic - Test USB then all RS2322 Ports",
     "Automatik  -Pr\xFC"
     "fe USB und dann alle RS232 Schnittstellen",
     "Test auto USB et tous ports RS232", "Test autom\xE1tico USB y todos los puertos RS2322",
     "Test automatico USB e interfacce RS232", "Auto-teste USB e todas portas RS2322"},
    {"Auto open port at start",
     "automatisch Schnittstelle \xF6"
     "ffnen beim starten",
     "Ouverture et d\xE9marrage automatiques interface", "Apertura autom\xE1tica del puerto al iniciar",
     "Apert. e avvio automatico interfaccia", "Abertura autom. portas ao iniciar"},
    {"Port", "Schnittstelle", "Interface", "Puerto", "Interfaccia", "Interface\t"},
    {"Open Port",
     "\xF6"
     "ffnen",
     "Ouvrir\t", "Abrir", "Apri", "Abrir"},
    {"Close Port",
     "schlie\xDF"
     "en",
     "Fermer", "Cerrar", "Chiudi", "Fechar"},
    {"Stop", "Stopp", "stop", "Detener", "stop", "Parar"},
    {"Failed to interface.Is cable on, connected?", "Verbindung nicht hergestellt;\r\nVerbunden?",
     "Erreur de connection \xE0 Tintwand\r\nTintwand on, connect\xE9?",
     "Falla de interface\r\n\xBF"
     "Est\xE1 on, conectado?",
     "Interfaccia non riuscita.\r\nConnesso?", "Erro de interface.\r\nEst\xE1 on, ligado?"},
    {"Port is connnected but failed\r\nto download settings.",
     "Angeschlossen, aber\r\nEinstellungen nicht heruntergeladen",
     "Port connect\xE9 \xE0 Tintwand\r\nmais t\xE9l\xE9"
     "chargement ajustages impossible",
     "Puerto conectado pero falla\r\nde descargar ajustes.", "Porta connessa ma upload\r\nsettings non riuscito.",
     "Porta conectada mas erro\r\ndescarga ajustes."},
    {"Version is not compatable.", "Version nicht kompatibel", "Version pas compatible", "Versi\xF3n incompatible.",
     "Versione non compatibile", "Vers\xE3o incompat\xEDvel."},
    {"Ports, NOT interfaced", "Anschlu\xDF nicht verbunden", "Ports, PAS de connection", "Puertos SIN interface",
     "Porte, NON interfacciate", "SEM interface portas"},
    {"Interfaced ", "Schnittstelle ", "Interface ", "Interface ", "Interfaccia ", "Interface "},
    {"Not Interfaced", "Nicht angeschlossen", "Pas de connection", "Sin interface", "Non interfacciato",
     "Sem interface"},
};

const char *const qszLANGUAGE_NAMES[PORT_LANGUAGES] = {"English",
                                                       "Deutsch",
                                                       ("Fran\xE7"
                                                        "ais"),
                                                       "Espa\xF1ol",
                                                       "Italiano",
                                                       "Portugu\xEAs"};
const char *const qszSETUP_LABELS[PORT_LANGUAGES] = {"Language", "Sprache", "Langue", "Idioma", "Lingua", "Idioma"};
const char *const qszSETUP_LIST[PORT_LANGUAGES] = {"Select Language",   "Sprache w\xE4hlen",  "Choisir langue",
                                                   "Seleccione idioma", "Selezionare lingua", "Seleccione Idioma"};
const char *const qszSETUP_CAPTIONS[PORT_LANGUAGES] = {"First Time Installation",  "Erstinstallation",
                                                       "Premi\xE8re installation", "Primera instalaci\xF3n",
                                                       "Prima installazione",      "Primeira Instala\xE7\xE3o"};

const char *const qszSETUP_GUIDES[PORT_LANGUAGES] = {
    // English
    "Installing the Tintwand handpiece for the first time\r\n\r\n"
    "1. Charge the handpiece in its cradle until the light is steady.\r\n"
    "2. Tintwand (first generation): connect the cradle to a USB port of the PC, or the serial "
    "cable to a COM port (COM1 to COM4).\r\n"
    "   Tintwand Pocket: connect the handpiece to a USB port of the PC.\r\n"
    "3. When Windows asks for a driver, choose the driver folder of the service CD. Do not let "
    "Windows search the internet.\r\n"
    "4. Switch the handpiece on.\r\n"
    "5. Open Port, Open Serial Port: choose Automatic (or the port you used) and press Open Port. "
    "The program tests USB and then every serial port and shows the handpiece's name when it is found.\r\n"
    "6. If nothing is found: check the cable and the power, close the port and try again.\r\n\r\n"
    "A serial port runs at 56000 baud, 8 data bits, no parity, one stop bit.",
    // German
    "Erste Installation des Tintwand-Handst\xFC"
    "cks\r\n\r\n"
    "1. Das Handst\xFC"
    "ck in der Ladestation laden, bis die Anzeige ruhig leuchtet.\r\n"
    "2. Tintwand (erste Generation): die Ladestation an einen USB-Anschluss des PCs oder das serielle "
    "Kabel an eine COM-Schnittstelle (COM1 bis COM4) anschlie\xDF"
    "en.\r\n"
    "   Tintwand Pocket: das Handst\xFC"
    "ck an einen USB-Anschluss des PCs anschlie\xDF"
    "en.\r\n"
    "3. Wenn Windows nach einem Treiber fragt, den Treiberordner der Service-CD w\xE4hlen.\r\n"
    "4. Das Handst\xFC"
    "ck einschalten.\r\n"
    "5. Port, Serielle Schnittstelle \xF6"
    "ffnen: Automatik (oder die benutzte Schnittstelle) w\xE4hlen und \xF6"
    "ffnen dr\xFC"
    "cken. Das Programm pr\xFC"
    "ft USB und dann alle seriellen Schnittstellen und zeigt den Namen des Handst\xFC"
    "cks.\r\n"
    "6. Wird nichts gefunden: Kabel und Stromversorgung pr\xFC"
    "fen, schlie\xDF"
    "en und erneut versuchen.",
    // French
    "Premi\xE8re installation de la pi\xE8"
    "ce \xE0 main Tintwand\r\n\r\n"
    "1. Charger la pi\xE8"
    "ce \xE0 main sur son support jusqu'\xE0 ce que le voyant soit fixe.\r\n"
    "2. Tintwand (premi\xE8re g\xE9n\xE9ration) : brancher le support sur un port USB du PC, ou le c\xE2"
    "ble s\xE9rie sur un port COM (COM1 \xE0 COM4).\r\n"
    "   Tintwand Pocket : brancher la pi\xE8"
    "ce \xE0 main sur un port USB du PC.\r\n"
    "3. Quand Windows demande un pilote, choisir le dossier des pilotes du CD de service.\r\n"
    "4. Allumer la pi\xE8"
    "ce \xE0 main.\r\n"
    "5. Ouvrir interface s\xE9rie : choisir Test auto (ou le port utilis\xE9) et cliquer Ouvrir. "
    "Le programme teste l'USB puis tous les ports s\xE9rie et affiche le nom de la pi\xE8"
    "ce \xE0 main.\r\n"
    "6. Si rien n'est trouv\xE9 : v\xE9rifier le c\xE2"
    "ble et l'alimentation, fermer et r\xE9"
    "essayer.",
    // Spanish
    "Primera instalaci\xF3n de la pieza de mano Tintwand\r\n\r\n"
    "1. Cargue la pieza de mano en su base hasta que la luz quede fija.\r\n"
    "2. Tintwand (primera generaci\xF3n): conecte la base a un puerto USB del PC, o el cable serie a un "
    "puerto COM (COM1 a COM4).\r\n"
    "   Tintwand Pocket: conecte la pieza de mano a un puerto USB del PC.\r\n"
    "3. Cuando Windows pida un controlador, elija la carpeta de controladores del CD de servicio.\r\n"
    "4. Encienda la pieza de mano.\r\n"
    "5. Abrir puerto serie: elija Test autom\xE1tico (o el puerto usado) y pulse Abrir. El programa "
    "prueba el USB y luego todos los puertos serie y muestra el nombre de la pieza de mano.\r\n"
    "6. Si no encuentra nada: compruebe el cable y la alimentaci\xF3n, cierre e int\xE9ntelo de nuevo.",
    // Italian
    "Prima installazione del manipolo Tintwand\r\n\r\n"
    "1. Caricare il manipolo nella sua base finch\xE9 la spia resta accesa.\r\n"
    "2. Tintwand (prima generazione): collegare la base a una porta USB del PC, oppure il cavo seriale "
    "a una porta COM (da COM1 a COM4).\r\n"
    "   Tintwand Pocket: collegare il manipolo a una porta USB del PC.\r\n"
    "3. Quando Windows chiede un driver, scegliere la cartella dei driver del CD di servizio.\r\n"
    "4. Accendere il manipolo.\r\n"
    "5. Apri interfaccia seriale: scegliere Test automatico (o la porta usata) e premere Apri. Il "
    "programma prova l'USB e poi tutte le porte seriali e mostra il nome del manipolo.\r\n"
    "6. Se non trova nulla: controllare il cavo e l'alimentazione, chiudere e riprovare.",
    // Portuguese
    "Primeira instala\xE7\xE3o da pe\xE7"
    "a de m\xE3o Tintwand\r\n\r\n"
    "1. Carregue a pe\xE7"
    "a de m\xE3o na sua base at\xE9 a luz ficar fixa.\r\n"
    "2. Tintwand (primeira gera\xE7\xE3o): ligue a base a uma porta USB do PC, ou o cabo s\xE9rie a uma "
    "porta COM (COM1 a COM4).\r\n"
    "   Tintwand Pocket: ligue a pe\xE7"
    "a de m\xE3o a uma porta USB do PC.\r\n"
    "3. Quando o Windows pedir um controlador, escolha a pasta de controladores do CD de servi\xE7o.\r\n"
    "4. Ligue a pe\xE7"
    "a de m\xE3o.\r\n"
    "5. Abrir porta s\xE9rie: escolha Auto-teste (ou a porta usada) e carregue em Abrir. O programa "
    "testa o USB e depois todas as portas s\xE9rie e mostra o nome da pe\xE7"
    "a de m\xE3o.\r\n"
    "6. Se nada for encontrado: verifique o cabo e a alimenta\xE7\xE3o, feche e tente de novo.",
};

std::uint32_t dColumn(std::uint32_t dLanguage)
{
    return dLanguage >= 1 && dLanguage <= PORT_LANGUAGES ? dLanguage - 1 : 0;
}

bool bSpace(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

const PORT_choice qPORT_RATES[PORT_N_RATES] = {
    {"CBR_110", 110},     {"CBR_300", 300},     {"CBR_600", 600},       {"CBR_1200", 1200},     {"CBR_2400", 2400},
    {"CBR_4800", 4800},   {"CBR_9600", 9600},   {"CBR_14400", 14400},   {"CBR_19200", 19200},   {"CBR_38400", 38400},
    {"CBR_56000", 56000}, {"CBR_57600", 57600}, {"CBR_115200", 115200}, {"CBR_128000", 128000}, {"CBR_256000", 256000},
};
const PORT_choice qPORT_STOP_BITS[PORT_N_STOP_BITS] = {{"1", 0}, {"1.5", 1}, {"2", 2}};
const PORT_choice qPORT_PARITIES[PORT_N_PARITIES] = {
    {"NOPARITY", 0}, {"EVENPARITY", 2}, {"ODDPARITY", 1}, {"SPACEPARITY", 4}};

const char *szPort_text(std::uint32_t dLanguage, PORT_text iText)
{
    if (iText >= PORT_TEXTS) return "";
    return qszPORT_TEXTS[iText][dColumn(dLanguage)];
}

const char *szSetup_language_name(std::uint32_t dLanguage)
{
    return qszLANGUAGE_NAMES[dColumn(dLanguage)];
}
const char *szSetup_label(std::uint32_t dLanguage)
{
    return qszSETUP_LABELS[dColumn(dLanguage)];
}
const char *szSetup_list_caption(std::uint32_t dLanguage)
{
    return qszSETUP_LIST[dColumn(dLanguage)];
}
const char *szSetup_caption(std::uint32_t dLanguage)
{
    return qszSETUP_CAPTIONS[dColumn(dLanguage)];
}
const char *szSetup_guide(std::uint32_t dLanguage)
{
    return qszSETUP_GUIDES[dColumn(dLanguage)];
}

PORT_entry iPort_rate_parse(const char *szText, std::uint32_t *pdRate)
{
    if (!szText) return PORT_ENTRY_EMPTY;
    const char *p = szText;
    while (bSpace(*p)) ++p;
    const char *pEnd = p + std::strlen(p);
    while (pEnd > p && bSpace(pEnd[-1])) --pEnd;
    if (p == pEnd) return PORT_ENTRY_EMPTY;
    if (pEnd - p > 4 && std::strncmp(p, "CBR_", 4) == 0) p += 4;
    // Ten digits or more can only be out of range; they are not read further.
    std::uint64_t qValue = 0;
    std::size_t nDigits = 0;
    for (const char *q = p; q < pEnd; ++q) {
        if (*q < '0' || *q > '9') return PORT_ENTRY_NOT_NUMBER;
        if (++nDigits <= 10) qValue = qValue * 10 + static_cast<std::uint64_t>(*q - '0');
    }
    if (nDigits > 10 || qValue < PORT_RATE_MIN || qValue > PORT_RATE_MAX) return PORT_ENTRY_OUT_OF_RANGE;
    if (pdRate) *pdRate = static_cast<std::uint32_t>(qValue);
    return PORT_ENTRY_OK;
}

void vPort_rate_message(PORT_entry iEntry, const char *szText, char *szOut, std::size_t cap)
{
    if (!szOut || cap == 0) return;
    szOut[0] = 0;
    // What was typed is shown cut to 40 characters.
    char szShown[41] = "";
    if (szText) std::snprintf(szShown, sizeof szShown, "%s", szText);
    switch (iEntry) {
    case PORT_ENTRY_EMPTY: std::snprintf(szOut, cap, "Data Rate\r\n"); break;
    case PORT_ENTRY_NOT_NUMBER:
        std::snprintf(szOut, cap,
                      "Data Rate \"%s\" is not a number.\r\nChoose a rate or type one in baud, such as 9600.", szShown);
        break;
    case PORT_ENTRY_OUT_OF_RANGE:
        std::snprintf(szOut, cap, "Data Rate \"%s\" is out of range.\r\nThe rate must lie between %u and %u baud.",
                      szShown, static_cast<unsigned>(PORT_RATE_MIN), static_cast<unsigned>(PORT_RATE_MAX));
        break;
    default: break;
    }
}

std::size_t dPort_unescape(const char *szText, std::uint8_t *pbyOut, std::size_t cap)
{
    std::size_t n = 0;
    if (!szText) return 0;
    for (const char *p = szText; *p; ++p) {
        std::uint8_t by = static_cast<std::uint8_t>(*p);
        if (*p == '\\' && p[1]) {
            ++p;
            switch (*p) {
            case '0': by = 0; break;
            case 'n': by = '\n'; break;
            case 'r': by = '\r'; break;
            case 't': by = '\t'; break;
            default: by = static_cast<std::uint8_t>(*p); break;
            }
        }
        if (pbyOut && n < cap) pbyOut[n] = by;
        ++n;
    }
    return n;
}

PORT_entry iPort_compose(const char *szPrefix, const char *szTransmit, const char *szSuffix, std::uint8_t *qbyOut,
                         std::size_t *pdCount)
{
    const std::size_t nPrefix = dPort_unescape(szPrefix, nullptr, 0);
    const std::size_t nText = szTransmit ? std::strlen(szTransmit) : 0;
    const std::size_t nSuffix = dPort_unescape(szSuffix, nullptr, 0);
    const std::size_t nTotal = nPrefix + nText + nSuffix;
    if (pdCount) *pdCount = nTotal;
    if (nTotal == 0) return PORT_ENTRY_EMPTY;
    if (nTotal > PORT_SEND_MAX) return PORT_ENTRY_TOO_LONG;
    if (!qbyOut) return PORT_ENTRY_OK;
    dPort_unescape(szPrefix, qbyOut, nPrefix);
    if (nText) std::memcpy(qbyOut + nPrefix, szTransmit, nText);
    dPort_unescape(szSuffix, qbyOut + nPrefix + nText, nSuffix);
    return PORT_ENTRY_OK;
}

bool bPort_received_text(const std::uint8_t *pbyBytes, std::size_t n, char *szOut, std::size_t cap)
{
    if (!szOut || cap == 0) return false;
    std::size_t len = std::strlen(szOut);
    if (len >= cap) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char szPiece[5];
        const std::uint8_t by = pbyBytes[i];
        if (by >= 0x20 && by < 0x7F && by != '<')
            szPiece[0] = static_cast<char>(by), szPiece[1] = 0;
        else
            std::snprintf(szPiece, sizeof szPiece, "<%02X>", static_cast<unsigned>(by));
        const std::size_t nPiece = std::strlen(szPiece);
        if (len + nPiece + 1 > cap) return false;
        std::memcpy(szOut + len, szPiece, nPiece + 1);
        len += nPiece;
    }
    return true;
}

bool bXfer_dialog_record(XFER_record iRecord, const char **pszName, std::uint32_t *pdSize)
{
    struct Row {
        XFER_record iRecord;
        const char *szName;
        std::uint32_t dSize;
    };
    static constexpr Row qRows[] = {
        {XFER_CATALOGUE, "COMM_structure_table", 68},
        {XFER_VERSION, "Version", 260},
        {XFER_TW_SETUP, "Tintwand Setup", 1856},
        {XFER_TWII_SETUP, "TWII Setup", 1392},
        {XFER_TW_NORM, "Tintwand Normalization", 304},
        {XFER_TWII_NORM, "TWII Normalization", 128},
        {XFER_DETAILS, "Shade Match Details", 7312},
        {XFER_TW_DATA, "Tintwand Live Data", 216},
        {XFER_TWII_DATA, "TWII Live Data", 168},
        {XFER_TW_RESULTS, "Tintwand Results queue", 7536},
        {XFER_TWII_RESULTS, "TWII Results", 836},
        {XFER_SHADES, "Shade Matching Tables Queue", 35152},
        {XFER_DISPLAY_TEXT, "Display Text", 216},
        {XFER_TOUCH, "Tintwand Touch Screen", 16},
        {XFER_MEAS, "TWII meas", 460},
        {XFER_USB_HOST, "Communications Host", 64},
    };
    for (const Row &row : qRows) {
        if (row.iRecord != iRecord) continue;
        if (pszName) *pszName = row.szName;
        if (pdSize) *pdSize = row.dSize;
        return true;
    }
    if (pszName) *pszName = "Unknown structure";
    if (pdSize) *pdSize = 0;
    return false;
}

bool bXfer_dialog_caption(std::uint32_t dDirection, XFER_record iRecord, char *szOut, std::size_t cap)
{
    const char *szName = nullptr;
    const bool bKnown = bXfer_dialog_record(iRecord, &szName, nullptr);
    const char *szDirection = dDirection == XFER_DOWNLOAD ? "Download (write) - "
                              : dDirection == XFER_UPLOAD ? "Upload (read) - "
                                                          : "Unknown direction (HALTED) - ";
    if (szOut && cap) std::snprintf(szOut, cap, "%s%s", szDirection, szName);
    return bKnown && (dDirection == XFER_DOWNLOAD || dDirection == XFER_UPLOAD);
}
