import { useEffect, useRef } from "react";

/**
 * Orders the replies of one view. The hook returns a function to call as each request
 * begins; that call returns a check that stays true only while no newer request began and
 * the component is still mounted.
 */
export function useLatestRequest(): () => () => boolean {
  const sequence = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return () => {
    const mine = ++sequence.current;
    return () => mounted.current && mine === sequence.current;
  };
}
