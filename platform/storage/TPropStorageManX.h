#pragma once
// Where storage components keep their listings. A component that names no
// manager of its own uses the default one, installed once at start-up.
#include <QString>
#include <QStringList>
#include <optional>

class TPropStorageManX {
  public:
    virtual ~TPropStorageManX() = default;
    // The listing stored for a section; nullopt when there is none.
    virtual std::optional<QStringList> ReadListing(const QString& section) = 0;
    // Replaces the listing stored for a section. Throws Exception when it
    // cannot be written.
    virtual void WriteListing(const QString& section, const QStringList& lines) = 0;
};

// Not owned: the manager stays alive until the program ends.
void SetDefaultPropStorageManager(TPropStorageManX* manager);
TPropStorageManX* DefaultPropStorageManager();
