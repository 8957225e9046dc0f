-- What both Ardour scripts share; each loads it with dofile from its own folder.

-- stderr: unbuffered, so the lines the test reads survive a crash of the host.
function say (...)
	local t = {}
	for _, v in ipairs ({...}) do t[#t + 1] = tostring (v) end
	io.stderr:write (table.concat (t, " ") .. "\n")
end

-- The period is set before the session loads, as a user sets it up: an LV2
-- plug-in learns the host's block size once, when it is instantiated.
function loadAtPeriod (dir, name, period)
	AudioEngine:set_backend ("None (Dummy)", "Unit-Test", "")
	AudioEngine:set_buffer_size (period)
	if not load_session (dir, name) then return false end
	say ("PERIOD", Session:get_block_size ())
	return Session:get_block_size () == period
end
