@echo off
rem Validates build\mute_button.dll with the kit's vorn-host.exe: the scenario,
rem then 2000 random events from seed 11, each with a JUnit report in build\.
rem The DLL is built by: cmake --preset windows-x86 && cmake --build --preset windows-x86
rem (Each exit code is read by "if errorlevel", which wine's cmd reads as Windows' does.)
setlocal
cd /d "%~dp0"
if not exist build\mute_button.dll (echo validate: no build\mute_button.dll: build it first 1>&2 & exit /b 2)
"%~dp0..\bin\vorn-host.exe" --junit build\mute_roads.junit.xml --panels . build\mute_button.dll mute_roads.scenario
if errorlevel 1 exit /b 1
"%~dp0..\bin\vorn-host.exe" --junit build\random.junit.xml --random 2000 --seed 11 --commands muted --panels . build\mute_button.dll
if errorlevel 1 exit /b 1
echo validate: mute_button.dll passed
