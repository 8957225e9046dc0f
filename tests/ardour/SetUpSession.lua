-- ardour7-lua SetUpSession.lua SESSION_DIR SNAPSHOT FORMAT PLUGIN PERIOD SECONDS [KEY=VALUE ...]
-- Adds a 4-channel track with the plug-in inserted as Ardour inserts it by
-- default (strict I/O), sets parameters through Ardour's controls, records
-- SECONDS of input so the track has regions, and saves.
-- The test then replaces the recorded audio with its own input.
-- Prints lines the test reads; "SETUP-DONE" ends a successful run.
dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "./") .. "Common.lua")

function fail (why) say ("SETUP-FAILED", why) end

-- KEY=VALUE: KEY is a parameter's label (a VST3's parameters, VALUE
-- normalised) or the ID ending a property control's name (an LV2's
-- parameters, "property-URI:ID", VALUE plain).
function findControl (pi, key)
	local plug = pi:plugin (0)
	for i = 0, plug:parameter_count () - 1 do
		local cid = plug:nth_parameter (i, true)
		if plug:parameter_is_input (cid) and plug:parameter_label (cid) == key then
			return pi:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, cid), false)
		end
	end
	for p in pi:to_automatable ():all_automatable_params ():iter () do
		local c = pi:to_automatable ():automation_control (p, false)
		if not c:isnil () and c:name ():sub (-(#key + 1)) == ":" .. key then return c end
	end
	return nil
end

function setParameters (pi)
	for k = 7, #arg do
		local key, value = arg[k]:match ("^(.-)=(.*)$")
		local c = findControl (pi, key)
		if not c or c:isnil () then return fail ("no parameter " .. key) end
		c:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
		say ("PARAM", key, value)
	end
	return true
end

function main ()
	if not loadAtPeriod (arg[1], arg[2], tonumber (arg[5])) then return fail ("cannot load the session at the period") end

	local t = Session:new_audio_track (4, 4, nil, 1, "In", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
	t:set_strict_io (true)
	local ptype = (arg[3] == "VST3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local p = ARDOUR.LuaAPI.new_plugin (Session, arg[4], ptype, "")
	if p:isnil () then return fail ("plug-in not found") end
	if t:add_processor_by_index (p, 0, nil, true) ~= 0 then return fail ("cannot insert the plug-in") end
	local pi = p:to_insert ()
	say ("PINS", "plug-in " .. pi:natural_input_streams ():n_audio () .. " in " .. pi:natural_output_streams ():n_audio () .. " out,",
	     "wired " .. pi:input_streams ():n_audio () .. " in " .. pi:output_streams ():n_audio () .. " out,",
	     pi:get_count () .. " instance(s)")
	if not setParameters (pi) then return end

	t:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	sleep (tonumber (arg[6]))
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)
	-- An armed track would play its (dummy) input instead of the recording.
	t:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	Session:disable_record (false, false)
	sleep (1) -- real-time controls change in the process thread
	if t:rec_enable_control ():get_value () ~= 0 then return fail ("the track stays armed") end
	-- The channels go through the track and the master bus one to one, as in
	-- multichannel work (the default panners of 4-channel routes spread them),
	-- and the recording plays without the regions' default fades.
	t:panner_shell ():set_bypassed (true)
	Session:master_out ():panner_shell ():set_bypassed (true)
	for r in t:playlist ():region_list ():iter () do
		r:to_audioregion ():set_fade_in_active (false)
		r:to_audioregion ():set_fade_out_active (false)
	end
	say ("RANGE", Session:current_start_sample (), Session:current_end_sample ())
	say ("LATENCY", pi:signal_latency (), t:signal_latency ())
	if Session:save_state ("", false, false, false, false, false) ~= 0 then return fail ("cannot save") end
	say ("SETUP-DONE")
end

main ()
