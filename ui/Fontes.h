#pragma once

#include <QFont>
#include <QStringList>

// The designs name Windows fonts; elsewhere the nearest families that the system has take their place.
namespace fontes {

inline QFont Fonte(const QStringList& familias, int pixels, bool negrito = false)
{
    QFont f;
    f.setFamilies(familias);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

inline QFont Tahoma(int pixels, bool negrito = false)
{
    return Fonte({QStringLiteral("Tahoma"), QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")}, pixels, negrito);
}

inline QFont Arial(int pixels, bool negrito = false)
{
    return Fonte({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"),
                  QStringLiteral("DejaVu Sans")},
                 pixels, negrito);
}

} // namespace fontes
