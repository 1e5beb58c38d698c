/*
 * Gives the shared null string its single definition.
 */
#include "qstring.h"

// Default-constructed, so isNull() is true and latin1() yields empty text.
const QString QString::null;
