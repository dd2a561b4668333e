#pragma once

class TFTPset;
class TProfileFile;

// The sections and keys a script occupies in its profile file: which keys
// hold what, and how parameters and commands are packed into values.
//
// Read replaces every part of the script by what the profile holds; missing
// sections and keys give an empty document. Write erases and rewrites the
// sections "Comments", "Parameters" and "Commands" (so they move to the end)
// and updates the four keys of "Settings" in place; nothing else in the
// profile is touched.
class TScriptFileFormat {
public:
    static void Read(const TProfileFile& profile, TFTPset& script);
    static void Write(const TFTPset& script, TProfileFile& profile);

private:
    static void ReadParameters(const TProfileFile& profile, TFTPset& script);
    static void ReadComments(const TProfileFile& profile, TFTPset& script);
    static void ReadCommands(const TProfileFile& profile, int version, TFTPset& script);
    static void WriteComments(const TFTPset& script, TProfileFile& profile);
    static void WriteParameters(const TFTPset& script, TProfileFile& profile);
    static void WriteCommands(const TFTPset& script, TProfileFile& profile);
    static void WriteSettings(const TFTPset& script, TProfileFile& profile);
};
