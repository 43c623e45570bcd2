// The handpiece a layout conversion converts for, handed to every record
// conversion by its caller (the link passes what the identification found).
#pragma once

// pszRelease: the release whose layouts the conversion follows (a text of the
// firmware version table, bounded to the 26-byte field; nullptr is no layout).
// pszSerial: the handpiece's serial number (bounded to the 26-byte field;
// nullptr is the same as an empty one): a download that does not write every
// byte of a record starts from the bytes last read from this handpiece.
struct HP_identity {
    const char *pszRelease;
    const char *pszSerial;
};
