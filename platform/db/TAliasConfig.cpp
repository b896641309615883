/*
 * Turns alias definitions, from a file or from command-line arguments, into a table from
 * upper-case alias name to engine and parameters. The file is read in two passes: its lines are
 * first gathered into sections, and only then is each section checked and turned into a target, so
 * the keys of a section may stand in any order. The command line is handled one option at a time.
 * On both paths a later entry for the same name replaces an earlier one, and what cannot be
 * understood is raised as EDatabaseError.
 */
#include "platform/db/TAliasConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/Exceptions.h"

namespace {

bool EngineByName(const QString& name, TAliasTarget::TEngine& engine) {
    if (name.compare("SQLite", Qt::CaseInsensitive) == 0)
        engine = TAliasTarget::SQLite;
    else if (name.compare("PostgreSQL", Qt::CaseInsensitive) == 0)
        engine = TAliasTarget::PostgreSQL;
    else
        return false;
    return true;
}

}  // namespace

QHash<QString, TAliasTarget> ReadAliasFile(const QString& path) {
    QHash<QString, TAliasTarget> aliases;
    QFile file(path);
    if (!file.exists())
        return aliases;
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QString("Cannot read the alias file '%1': %2").arg(path, file.errorString()));
    // A relative File is resolved against this folder and not against the working directory: for
    // /a/b/aliases, File=data/x.db gives /a/b/data/x.db.
    const QDir folder = QFileInfo(path).absoluteDir();
    struct TSection {
        QString alias;
        QString engine, file, connection;
        int line = 0;
    };
    QList<TSection> sections;
    auto fail = [&](int line, const QString& what) {
        throw EDatabaseError(QString("Alias file '%1', line %2: %3").arg(path).arg(line).arg(what));
    };
    int lineNo = 0;
    // Splitting at the line feed leaves a carriage return on lines with Windows ends; the trimming
    // below removes it.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.size() < 3)
                fail(lineNo, "a section name must be written as [ALIAS]");
            // The header's line number is kept because a missing or wrong key is only found in the
            // second pass.
            sections.append({line.mid(1, line.size() - 2).trimmed().toUpper(), {}, {}, {}, lineNo});
            continue;
        }
        // Only the first '=' separates, so Connection=service=velmar keeps service=velmar as its
        // value.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            fail(lineNo, "expected Key=Value");
        if (sections.isEmpty())
            fail(lineNo, "a key before the first [ALIAS] section");
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        TSection& s = sections.last();
        if (key.compare("Engine", Qt::CaseInsensitive) == 0)
            s.engine = value;
        else if (key.compare("File", Qt::CaseInsensitive) == 0)
            s.file = value;
        else if (key.compare("Connection", Qt::CaseInsensitive) == 0)
            s.connection = value;
        else
            fail(lineNo, QString("unknown key '%1' (Engine, File or Connection)").arg(key));
    }
    for (const TSection& s : sections) {
        TAliasTarget target;
        if (!EngineByName(s.engine.isEmpty() ? QString("SQLite") : s.engine, target.engine))
            fail(s.line, QString("unknown engine '%1' (SQLite or PostgreSQL)").arg(s.engine));
        if (target.engine == TAliasTarget::SQLite) {
            if (s.file.isEmpty())
                fail(s.line, QString("alias '%1' names no File").arg(s.alias));
            target.parameters = QDir::cleanPath(folder.absoluteFilePath(s.file));
        } else {
            if (s.connection.isEmpty())
                fail(s.line, QString("alias '%1' names no Connection").arg(s.alias));
            target.parameters = s.connection;
        }
        aliases.insert(s.alias, target);
    }
    return aliases;
}

void ParseAliasOption(const QString& option, QString& alias, TAliasTarget& target) {
    const qsizetype eq = option.indexOf('=');
    if (eq <= 0 || eq + 1 >= option.size())
        throw EDatabaseError(
            QString("--alias takes NAME=VALUE (sqlite:FILE or postgresql:CONNECTION), not '%1'")
                .arg(option));
    alias = option.left(eq).trimmed().toUpper();
    const QString value = option.mid(eq + 1).trimmed();
    target = TAliasTarget();
    if (value.startsWith("postgresql://") || value.startsWith("postgres://")) {
        target.engine = TAliasTarget::PostgreSQL;
        target.parameters = value;
    } else if (value.startsWith("postgresql:", Qt::CaseInsensitive)) {
        target.engine = TAliasTarget::PostgreSQL;
        // 11 is the length of "postgresql:", as 7 below is that of "sqlite:".
        target.parameters = value.mid(11);
    } else if (value.startsWith("sqlite:", Qt::CaseInsensitive)) {
        target.parameters = QFileInfo(value.mid(7)).absoluteFilePath();
    } else {
        // Without a known prefix the value is a SQLite file. Unlike in the alias file, a relative
        // path counts from the working directory.
        target.parameters = QFileInfo(value).absoluteFilePath();
    }
    if (target.parameters.trimmed().isEmpty())
        throw EDatabaseError(QString("--alias %1: nothing after the engine").arg(alias));
}

QHash<QString, TAliasTarget> AliasOptions(const QStringList& arguments) {
    QHash<QString, TAliasTarget> aliases;
    // Argument 0 is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString option;
        if (arguments[i] == "--alias") {
            if (i + 1 >= arguments.size())
                throw EDatabaseError("--alias needs NAME=VALUE after it");
            // Stepping i over the value keeps it from being looked at as an option of its own.
            option = arguments[++i];
        } else if (arguments[i].startsWith("--alias=")) {
            option = arguments[i].mid(8);
        } else {
            continue;
        }
        QString alias;
        TAliasTarget target;
        ParseAliasOption(option, alias, target);
        aliases.insert(alias, target);
    }
    return aliases;
}
