// The export command behind the menu entry: runs synchronously on the host's UI thread.
#pragma once

class VimoPlugin;

// One click on the command. Never throws; the caller returns S_OK to the host.
void runExportCommand(const VimoPlugin& plugin);
