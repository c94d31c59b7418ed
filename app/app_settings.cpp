// The settings table and its reading and writing.
#include "app/app_settings.h"

#include "app/ini_file.h"
#include "engine/date_time_format.h"
#include "engine/helpers.h"
#include "engine/qm_crypt.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/format_settings.h"

#include <algorithm>
#include <cmath>

namespace {

// These section names are shared by the table entries below, and Text and Password keys always go
// to the first one.
constexpr const char* Application = "Application";
constexpr const char* Updates = "Updates";

using Fields = TAppSettings;
using T = TSettingType;

// The default is stored as 1.0 or 0.0 in Number. The constructor and ReadKey turn it back into a
// bool, with any nonzero value reading as true.
TSettingKey Bool(const char* section, const char* name, bool Fields::*field, bool def) {
    return {section, name, T::Boolean, field, def ? 1.0 : 0.0};
}
// The default travels as a double in Number and is cast back to int32 on reading. Min and Max
// default to the full int32 range, so a key given no limits is never clamped.
TSettingKey Integer(const char* section, const char* name, std::int32_t Fields::*field, std::int32_t def,
                    std::int32_t min = INT32_MIN, std::int32_t max = INT32_MAX) {
    return {section, name, T::Integer, field, static_cast<double>(def), "", min, max};
}
TSettingKey Text(const char* name, std::string Fields::*field) {
    return {Application, name, T::String, field};
}
// Password keys live in Application with an empty default, like Text keys. Only ReadKey and
// WriteKey treat them differently, deciphering on read and enciphering on write with the same
// stored key.
TSettingKey Password(const char* name, std::string Fields::*field) {
    return {Application, name, T::Password, field};
}
// Clearing Written makes WriteAppSettings skip the key, while ReadAppSettings still reads it.
TSettingKey NeverWritten(TSettingKey key) {
    key.Written = false;
    return key;
}

// Entries are written to the file in this order, and each pairs a file key with one TAppSettings
// member. The variant alternative chosen here must match the Type given, because ReadKey and
// WriteKey std::get the alternative that Type names, and a mismatch throws
// std::bad_variant_access.
std::vector<TSettingKey> MakeTable() {
    return {
        Text("MailFrom", &Fields::MailFrom),
        Text("MailReplyTo", &Fields::MailReplyTo),
        Text("SMTPHost", &Fields::SMTPHost),
        Text("SMTPUsername", &Fields::SMTPUsername),
        Password("SMTPPassword", &Fields::SMTPPassword),
        Text("POP3Host", &Fields::POP3Host),
        Text("POP3Username", &Fields::POP3Username),
        Password("POP3Password", &Fields::POP3Password),
        Bool(Application, "AppPassRequired", &Fields::AppPassRequired, false),
        Bool(Application, "ShowAppWinOnStart", &Fields::ShowAppWinOnStart, false),
        Bool(Application, "PromptBeforeExit", &Fields::PromptBeforeExit, true),
        Bool(Application, "BlinkingRedIcon", &Fields::BlinkingRedIcon, true),
        Password("AppPassword", &Fields::AppPassword),
        Bool(Application, "UseAppTempDir", &Fields::UseAppTempDir, false),
        Text("AppTempDir", &Fields::AppTempDir),
        Integer(Application, "MaxLogSize", &Fields::MaxLogSize, 1000, 10, 10000),
        Bool(Application, "LogDetails", &Fields::LogDetails, false),
        Bool(Application, "LogGrid", &Fields::LogGrid, false),
        Integer(Application, "WindowHeight", &Fields::WindowHeight, 450),
        Integer(Application, "WindowWidth", &Fields::WindowWidth, 462),
        Integer(Application, "LogWindowHeight", &Fields::LogWindowHeight, 415, 415),
        Integer(Application, "LogWindowWidth", &Fields::LogWindowWidth, 450, 450),
        NeverWritten(Bool(Application, "ValidateDestinationMedia", &Fields::ValidateDestinationMedia, true)),
        Bool(Updates, "AutoCheckUpdates", &Fields::AutoCheckUpdates, true),
        Integer(Updates, "AutoCheckUpdateInterval", &Fields::AutoCheckUpdateInterval, 0),
        Bool(Updates, "AutoCheckUpgrades", &Fields::AutoCheckUpgrades, true),
        Integer(Updates, "AutoCheckUpgradeInterval", &Fields::AutoCheckUpgradeInterval, 0),
        {Updates, "LastUpdateCheck", T::Date, &Fields::LastUpdateCheck},
    };
}

// The date of the last update check is kept in the profile file's fixed form with a four-digit year,
// so that a change of locale can never move it. Files written with the locale's short date still read.
std::string DateToIniStr(TDateTime value) {
    // Flooring drops the time of day before formatting, so a value of 45000.75 is written as the
    // date of day 45000.
    return FormatDateTime("mm/dd/yyyy", std::floor(value), platform::UsFormatSettings());
}

TDateTime IniStrToDate(const std::string& text) {
    // The fixed form is tried first, with -1 as the fallback. A negative result is taken as
    // failure, and only then is the text read with the locale's own date settings. If both fail,
    // the date is 0, meaning no check was made.
    TDateTime value = IniStrToDateTime(text, -1);
    if (value < 0 && !TryStrToDateTime(text, platform::GetFormatSettings(), value))
        return 0;
    // Only the whole day is kept (45000.4 becomes 45000), so the comparison below is against
    // today's date rather than the current moment.
    value = std::floor(value);
    // A date after today was misread (or the clock was wrong then); counting from it would stop the
    // checks until that day came.
    if (value < 0 || value > std::floor(Now()))
        return 0;
    return value;
}

void ReadKey(const TIniFile& ini, const TSettingKey& key, TAppSettings& settings) {
    switch (key.Type) {
    case T::Boolean:
        settings.*std::get<bool Fields::*>(key.Field) = ini.ReadBool(key.Section, key.Name, key.Number != 0);
        break;
    case T::Integer: {
        const std::int32_t value =
            ini.ReadInteger(key.Section, key.Name, static_cast<std::int32_t>(key.Number));
        // MaxLogSize is limited to 10..10000, so 5 in the file reads as 10, 20000 reads as 10000,
        // and a missing key gives 1000. std::clamp needs Min no greater than Max, which every
        // table entry keeps.
        settings.*std::get<std::int32_t Fields::*>(key.Field) = std::clamp(value, key.Min, key.Max);
        break;
    }
    case T::String:
        settings.*std::get<std::string Fields::*>(key.Field) =
            ini.ReadString(key.Section, key.Name, key.Text);
        break;
    case T::Password:
        settings.*std::get<std::string Fields::*>(key.Field) =
            DecryptString(ini.ReadString(key.Section, key.Name, key.Text), kStoredPasswordKey);
        break;
    case T::Date:
        settings.*std::get<TDateTime Fields::*>(key.Field) =
            IniStrToDate(ini.ReadString(key.Section, key.Name, ""));
        break;
    }
}

void WriteKey(TIniFile& ini, const TSettingKey& key, const TAppSettings& settings) {
    switch (key.Type) {
    case T::Boolean:
        ini.WriteBool(key.Section, key.Name, settings.*std::get<bool Fields::*>(key.Field));
        break;
    case T::Integer:
        ini.WriteInteger(key.Section, key.Name, settings.*std::get<std::int32_t Fields::*>(key.Field));
        break;
    case T::String:
        ini.WriteString(key.Section, key.Name, settings.*std::get<std::string Fields::*>(key.Field));
        break;
    case T::Password:
        ini.WriteString(
            key.Section, key.Name,
            EncryptString(settings.*std::get<std::string Fields::*>(key.Field), kStoredPasswordKey));
        break;
    case T::Date:
        ini.WriteString(key.Section, key.Name,
                        DateToIniStr(settings.*std::get<TDateTime Fields::*>(key.Field)));
        break;
    }
}

} // namespace

// Each member named in the table is filled from the table, not from member initializers, so
// changing a default in MakeTable also changes the default-made value. Strings take Text and every
// other type takes a cast of Number, so the Date key's 0 gives LastUpdateCheck 0 and a Bool
// default of 1.0 gives true.
TAppSettings::TAppSettings() {
    for (const TSettingKey& key : AppSettingKeys()) {
        std::visit(
            [&](auto field) {
                using Value = std::remove_reference_t<decltype(this->*field)>;
                if constexpr (std::is_same_v<Value, std::string>)
                    this->*field = key.Text;
                else
                    this->*field = static_cast<Value>(key.Number);
            },
            key.Field);
    }
}

const std::vector<TSettingKey>& AppSettingKeys() {
    // The table is built on the first call and kept for the rest of the run. The constructor above
    // calls this, so making the first TAppSettings also builds the table, and the static local's
    // initialisation runs once even with several threads.
    static const std::vector<TSettingKey> keys = MakeTable();
    return keys;
}

namespace {

TAppSettings ReadAppSettings(const TIniFile& ini) {
    TAppSettings settings;
    for (const TSettingKey& key : AppSettingKeys())
        ReadKey(ini, key, settings);
    return settings;
}

void WriteAppSettings(TIniFile& ini, const TAppSettings& settings) {
    for (const TSettingKey& key : AppSettingKeys()) {
        // Of the table's entries, only ValidateDestinationMedia is marked as never written.
        if (key.Written)
            WriteKey(ini, key, settings);
    }
}

} // namespace

TAppSettings LoadAppSettingsFile(const std::string& fileName) {
    return ReadAppSettings(TIniFile(fileName));
}

platform::Status SaveAppSettingsFile(const std::string& fileName, const TAppSettings& settings) {
    TIniFile ini(fileName);
    WriteAppSettings(ini, settings);
    // A folder that cannot be made fails the write that follows.
    (void)platform::ForceDirectories(platform::ExtractFilePath(fileName));
    // UpdateFile's result picks the status: an empty Status on success, otherwise one carrying the
    // file object's error.
    return ini.UpdateFile(0600) ? platform::Status() : platform::Status(ini.Error());
}
