-- ardour7-lua ExportSession.lua SESSION_DIR SNAPSHOT PERIOD SETTLE_SECONDS PRESET_UUID OUT_FOLDER OUT_NAME [save]
-- Loads the session, runs the engine at PERIOD for SETTLE_SECONDS so a
-- restored plug-in state has taken over, exports the session range through
-- the master bus with the given export preset, and optionally saves.
-- "EXPORT-DONE" ends a successful run.
dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "./") .. "Common.lua")

function fail (why) say ("EXPORT-FAILED", why) end

function main ()
	if not loadAtPeriod (arg[1], arg[2], tonumber (arg[3])) then return fail ("cannot load the session at the period") end
	sleep (tonumber (arg[4]))
	local loaded = false
	for t in Session:get_tracks ():iter () do
		local pi = t:nth_plugin (0)
		if not pi:isnil () then
			loaded = true
			say ("LATENCY", pi:signal_latency (), t:signal_latency ())
		end
	end
	-- A plug-in Ardour cannot load leaves a stub that exports something else.
	if not loaded then return fail ("the plug-in did not load with the session") end
	local e = Session:simple_export ()
	if not e:set_preset (arg[5]) then return fail ("export preset not found") end
	e:set_folder (arg[6])
	e:set_name (arg[7])
	if not e:run_export () then return fail ("export did not run") end
	if arg[8] == "save" and Session:save_state ("", false, false, false, false, false) ~= 0 then
		return fail ("cannot save")
	end
	say ("EXPORT-DONE")
end

main ()
