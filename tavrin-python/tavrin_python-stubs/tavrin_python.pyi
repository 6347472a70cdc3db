# The module that the classes' __module__ names, so that tools which follow it find them.
from . import Formula as Formula
from . import Monitor as Monitor
from . import MonitorOutput as MonitorOutput
from . import Variables as Variables
