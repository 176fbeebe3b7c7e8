/* Resource ids of the installer's own executable; read by the resource script and the code. */
#pragma once

/* the plug-in library, byte for byte the built vimo.plg */
#define VIMO_RESOURCE_PLUGIN 101
/* the optimizer program, byte for byte the built vimo-opt.exe */
#define VIMO_RESOURCE_OPTIMIZER 102
